#!/bin/sh
# run-krv.sh - one round of KRV-Server beside fbb, for the systemd timer or cron:
#   1. fetch:   krv-fbb export, the mail that fbb forwarded to the two
#               callsigns, into the server's input mail files (KRV.SV values
#               1 and 2);
#   2. serve:   krv-server --check, then (unless it found errors) krv-server:
#               the Vacation server and the File server;
#   3. deliver: krv-fbb import, the replies (KRV.SV value 4) and the sysop's
#               reports to fbb.
#
#   run-krv.sh           all three, one after the other (cron, by hand)
#   run-krv.sh fetch | serve | deliver
#                        one step: the units krv-fbb-fetch.service,
#                        krv-fbb-serve.service and krv-fbb.service run them.
#
# Two users, neither root: fetch and deliver run as the BBS side's user
# (KRV_BBS_USER, the package's krvbbs), which owns fbb's forward files'
# folder and its import file's folder (KRV_BBS_DIR), and keeps the round's
# own files there; serve runs as the station's user (KRV_USER, krv), which
# owns the station. The BBS side's user is a member of the station's group:
# it reads KRV.SV and the replies, writes the input mail files and deletes
# what it imported, through krv-fbb, which reads the station as another
# user's (no link followed, no fifo waited on, only the station owner's
# files). Run as root with both users set, the whole round runs each step
# as its user (setpriv) and touches nothing itself; a single step refuses to
# run as root then. Without them (a station run by one user, by hand or in
# the tests) every step runs as the caller and KRV_BBS_DIR is the station.
#
# Every step hands its files on only once the next one has them on disk.
# Whatever needs a person reaches the sysop's mailbox in fbb as a mail to
# SYSOP, through the same import as the replies, once per incident: the
# check's errors (the round does not start) and warnings (it goes on), a
# failed server run (its own report SYSOP.000, or one of ours when it wrote
# none), a stopped station, a full station disk, a station of a wrong
# owner, a lock of fbb that stays, mail set aside (krv-fbb's or the
# server's reject files, held-back replies), refused one-time codes,
# messages at the reply limit, a failed krv-fbb step, and what PROCESS.BAT
# or a "!" command wrote to standard error. run-krv.incident (the
# station's for the serve step, KRV_BBS_DIR's for the others) records what
# has been reported: an incident is mailed when it starts, reminded once a
# day while it lasts and told as resolved when it is over. The BBS side's
# steps look at the station's owner and disk themselves, so that what they
# find is told from their own folder, without the station. run-krv.log
# (likewise) gets a line for each of these and a summary line for every
# round that moved mail; the logs are kept bounded by rotate-logs.sh (beside
# this script). The station's steps take the station lock KRV.LCK (krv-fbb
# through -s), so a server or krv-fbb started by hand on this station never
# interleaves with a step.
#
# Settings (environment variables, with the Debian defaults):
#   KRV_STATION         the station directory with KRV.SV (required)
#   KRV_SERVER, KRV_FBB the programs (default: krv-server, krv-fbb in PATH)
#   KRV_USER            the station's user (krv)
#   KRV_BBS_USER        the BBS side's user (krvbbs)
#   KRV_BBS_DIR         the BBS side's folder for the round's own files
#                       (default: the station, for one user)
#   KRV_CALLSIGNS       the server's callsigns, the only senders a reply may
#                       have (default: the forward files' names, JA1VAC JA1SRV)
#   FBB_VACATION_FWD    fbb's forward file of the Vacation server
#   FBB_FILESERVER_FWD  fbb's forward file of the File server
#   FBB_MAIL_IN         fbb's import file ("import =" of fbb.conf)
#   COMSPEC             the interpreter of PROCESS.BAT (default /bin/sh)
#   KRV_FBB_WAIT        how long krv-fbb waits for a lock of fbb (seconds, 60)
#   KRV_DISK_MIN        below this many bytes free the station's disk is
#                       full for the round (default 1048576)
#
# Exit codes: 0 done; 1 stopped (no station, STOP.SV, errors of the check, a
# failed step, another round still running, a step run as root, a full
# station disk, a station or BBS side's folder of a wrong owner), everything
# left in place; 2 the shell itself failed (a command it needs is missing;
# its message says which), nothing further done; 3 done, but some mail was
# set aside (see the krv-fbb lines above) or a lock of fbb stayed busy.
set -eu

step=${1:-round}
case $step in
  round | fetch | serve | deliver) ;;
  *) printf 'usage: run-krv.sh [fetch | serve | deliver]\n' >&2; exit 1 ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
self=$here/$(basename "$0")
say() { printf 'run-krv: %s\n' "$*" >&2; }
if [ -z "${KRV_STATION:-}" ]; then
  say "KRV_STATION is not set: it names the station directory (see /etc/default/krv-fbb)."
  say "stopped; nothing was done."
  exit 1
fi
KRV_SERVER=${KRV_SERVER:-krv-server}
KRV_FBB=${KRV_FBB:-krv-fbb}
KRV_USER=${KRV_USER:-}
KRV_BBS_USER=${KRV_BBS_USER:-}
KRV_BBS_DIR=${KRV_BBS_DIR:-$KRV_STATION}
FBB_VACATION_FWD=${FBB_VACATION_FWD:-/var/ax25/fbb/krv/ja1vac.txt}
FBB_FILESERVER_FWD=${FBB_FILESERVER_FWD:-/var/ax25/fbb/krv/ja1srv.txt}
FBB_MAIL_IN=${FBB_MAIL_IN:-/var/ax25/fbb/krv/mail.in}
if [ -z "${KRV_CALLSIGNS:-}" ]; then
  KRV_CALLSIGNS=$(for f in "$FBB_VACATION_FWD" "$FBB_FILESERVER_FWD"; do
    b=$(basename "$f"); printf '%s ' "${b%%.*}"; done | tr 'a-z' 'A-Z')
fi
COMSPEC=${COMSPEC:-/bin/sh}
KRV_FBB_WAIT=${KRV_FBB_WAIT:-60}
KRV_DISK_MIN=${KRV_DISK_MIN:-1048576}
case $KRV_FBB_WAIT$KRV_DISK_MIN in *[!0-9]*) KRV_FBB_WAIT=60 KRV_DISK_MIN=1048576 ;; esac
export KRV_FBB_WAIT KRV_DISK_MIN
export COMSPEC KRV_STATION KRV_SERVER KRV_FBB KRV_USER KRV_BBS_USER KRV_BBS_DIR KRV_CALLSIGNS
export FBB_VACATION_FWD FBB_FILESERVER_FWD FBB_MAIL_IN

stop() {
  say "$*"
  say "stopped; nothing further was done and every file stays where it is."
  exit 1
}

# Root with the two users: the round runs each step as its user and does
# nothing else itself (it reads nothing of the station or the BBS side's
# folder). A single step is never run as root then.
if [ "$(id -u)" -eq 0 ] && { [ -n "$KRV_USER" ] || [ -n "$KRV_BBS_USER" ]; }; then
  [ "$step" = round ] ||
    stop "the $step step does not run as root: run it as ${KRV_BBS_USER:-the BBS side's user} (fetch, deliver) or ${KRV_USER:-the station's user} (serve)"
  [ -n "$KRV_USER" ] && [ -n "$KRV_BBS_USER" ] && [ "$KRV_USER" != root ] && [ "$KRV_BBS_USER" != root ] ||
    stop "as root, set both KRV_USER (the station's user) and KRV_BBS_USER (the BBS side's user)"
  [ "$KRV_BBS_DIR" != "$KRV_STATION" ] || stop "KRV_BBS_DIR must be the BBS side's folder, not the station"
  as() {  # as USER COMMAND...
    u=$1
    shift
    setpriv --reuid="$u" --regid="$u" --init-groups --inh-caps=-all --bounding-set=-all \
      --no-new-privs -- "$@"
  }
  # One round at a time: the lock is on the folder itself (opened for
  # reading: nothing is created or written through a name there).
  exec 9<"$KRV_BBS_DIR" || stop "cannot open $KRV_BBS_DIR"
  flock -n 9 || stop "another round is still running for $KRV_STATION"
  KRV_ROUND_LOCKED=1
  export KRV_ROUND_LOCKED
  code=0
  as "$KRV_BBS_USER" sh "$self" fetch || code=$?
  if [ "$code" -eq 0 ]; then as "$KRV_USER" sh "$self" serve || code=$?; fi
  dcode=0
  as "$KRV_BBS_USER" sh "$self" deliver || dcode=$?
  [ "$code" -ne 0 ] || code=$dcode
  exit "$code"
fi

# The BBS side's own folder, where fetch and deliver keep their files; the
# station itself when one user runs everything.
B=$KRV_BBS_DIR
split=0
[ "$(cd "$B" 2>/dev/null && pwd -P)" = "$(cd "$KRV_STATION" 2>/dev/null && pwd -P)" ] || split=1

# The station lock's file, made by the station's user when missing: with
# the BBS side's user in the station's group, the group may read it (a
# read is enough to take the lock), nobody else.
make_lock_file() {
  [ -e KRV.LCK ] && return 0
  if [ -n "$KRV_BBS_USER" ]; then (umask 027; : >>KRV.LCK); else (umask 077; : >>KRV.LCK); fi
}

# A line of a log: the station's run-krv.log for the serve step, under the
# station lock (so that a log rotation never moves the file under a line);
# the BBS side's for the others. With the time, so that the round it
# belongs to can be found in the journal.
in_station=0
log() {
  [ "$in_station" -eq 1 ] || return 0
  line="$(date '+%Y-%m-%d %H:%M:%S') $*"
  if [ "$step" = serve ] || [ "$split" -eq 0 ]; then
    make_lock_file
    flock -w 60 KRV.LCK sh -c 'printf "%s\n" "$1" >>run-krv.log' sh "$line" ||
      say "cannot write run-krv.log in $KRV_STATION"
  else
    printf '%s\n' "$line" >>"$B/run-krv.log" || say "cannot write $B/run-krv.log"
  fi
}

# The BBS side's steps work without the station when they cannot enter it
# (a station of a wrong owner): they still tell the sysop and hand over
# the reports of their own folder.
station_ok=1
if ! cd "$KRV_STATION" 2>/dev/null; then
  { [ "$step" != serve ] && [ "$split" -eq 1 ] && cd "$B"; } ||
    stop "cannot enter the station directory $KRV_STATION"
  station_ok=0
fi
in_station=1
[ "$station_ok" -eq 0 ] || [ -f KRV.SV ] || stop "no KRV.SV in $KRV_STATION"

# --- What the steps share -------------------------------------------------

# The station's input mail files and output directory, as its KRV.SV names
# them (values 1, 2 and 4). The serve step, and every step when one user
# runs them all, reads KRV.SV itself; the BBS side's user asks krv-fbb,
# which reads it as the station user's file and refuses a path that leaves
# the station.
krv_value() {
  tr -d '\r' <KRV.SV | grep -v '^;' | grep -v '^$' | sed -n "$1p"
}
station_names() {
  if [ "$step" = serve ] || [ "$split" -eq 0 ]; then
    vacation_in=$(krv_value 1)
    fileserver_in=$(krv_value 2)
    output_value=$(krv_value 4)
  else
    names=$("$KRV_FBB" -s "$KRV_STATION" names) || stop "$names"
    vacation_in=$(printf '%s\n' "$names" | sed -n 1p)
    fileserver_in=$(printf '%s\n' "$names" | sed -n 2p)
    output_value=$(printf '%s\n' "$names" | sed -n 3p)
  fi
  if [ -z "$vacation_in" ] || [ -z "$fileserver_in" ]; then
    stop "KRV.SV names no input mail files"
  fi
  # The output directory value is a prefix of the names the server writes
  # ("\" read as "/", empty for the station itself).
  out_prefix=$(printf '%s\n' "$output_value" | tr '\\' '/')
  output_dir=${out_prefix:-./}
}

# The files that carry a round from step to step: run-krv.round in the BBS
# side's folder (what fetch did), run-krv.served in the station (what serve
# did; read back by deliver only as numbers and words, and only when it is
# newer than the round's start), run-krv.incident (the incidents already
# reported), report/ (the server's SYSOP.000 on its way to fbb) and mail/
# (the job's own report mail to the sysop, built up over the round).
if [ "$step" = serve ]; then R=.; else R=$B; fi
note() {
  if [ "$notes" = served ]; then note_served "$1"; else printf '%s\n' "$1" >>"$R/run-krv.$notes" 2>/dev/null || :; fi
}
# The serve step's own files are made once, at a fixed size, and then only
# written over (no truncation, no new block), so that a full station disk
# leaves them readable: run-krv.served (its notes for the deliver step) and
# run-krv.status (the server's exit code).
preallocate() {  # preallocate FILE BYTES
  if [ ! -f "$1" ] || [ -L "$1" ] || [ "$(stat -c %s -- "$1" 2>/dev/null)" != "$2" ]; then
    rm -rf "$1"
    printf "%$(($2 - 1))s\n" '' >"$1" 2>/dev/null || rm -f "$1"
  fi
}
overwrite() {  # overwrite FILE BYTES TEXT: TEXT, padded with blanks, over the file
  o_pad=$(($2 - 1 - ${#3}))
  [ "$o_pad" -ge 0 ] && [ -f "$1" ] || return 0
  { printf '%s' "$3"; printf "%${o_pad}s\n" ''; } 1<>"$1" 2>/dev/null || :
}
served_notes=
note_served() {
  served_notes="$served_notes$1
"
  overwrite run-krv.served 1024 "$served_notes"
}
notes=round
[ "$step" != serve ] || notes=served
# noted FILE KEY: the value of FILE's last KEY=VALUE line, a word. A file of
# the station is read only when it is a plain file, and never waited on.
noted() {
  [ -f "$1" ] && [ ! -L "$1" ] || return 0
  timeout 5 sed -n "s/^$2=\([0-9A-Za-z_]*\)\$/\1/p" "$1" 2>/dev/null | tail -n 1
}
number() {  # number FILE KEY: the same, when it is a number; 0 otherwise
  n=$(noted "$1" "$2")
  case $n in '' | *[!0-9]*) echo 0 ;; *) echo "$n" ;; esac
}

# The incident ledger (run-krv.incident, a line "KEY MAILED HEADING" for
# each incident that lasts): an incident is mailed once when it starts,
# reminded once a day while a round still finds it, and told as resolved in
# the first round that goes through without it. The time may be moved for
# the tests (KRV_TEST_CLOCK_SHIFT, seconds, as the programs' clock).
now() { echo $(($(date +%s) + ${KRV_TEST_CLOCK_SHIFT:-0})); }

# Adds a part to the sysop's report mail for the incident KEY (one line):
# the first time it is met, and again once a day while it lasts. An "event"
# (a third word) is mailed once and not kept: it cannot last. The first line
# of the text is the part's heading.
report() {  # report KEY TEXT [event | sticky]: r_sent=1 when it was mailed
  r_sent=0
  r_key=$(printf '%s\n' "$1" | cksum | cut -d' ' -f1)
  printf '%s\n' "$r_key" >>"$R/run-krv.seen" 2>/dev/null || :
  r_now=$(now)
  # A "sticky" incident (a fourth kind) is over only after a day without it.
  if [ "${3:-}" = sticky ]; then
    { grep -v "^$r_key " "$R/run-krv.lastseen" 2>/dev/null || :; printf '%s %s\n' "$r_key" "$r_now"; } >"$R/run-krv.lastseen.new" &&
      mv -f "$R/run-krv.lastseen.new" "$R/run-krv.lastseen" 2>/dev/null || :
  fi
  r_text=$2
  if [ -f "$R/run-krv.incident" ] && grep -q "^$r_key\( \|\$\)" "$R/run-krv.incident"; then
    r_mailed=$(grep "^$r_key\( \|\$\)" "$R/run-krv.incident" | tail -n 1 | cut -d' ' -f2)
    case $r_mailed in '' | *[!0-9]*) return 0 ;; esac
    [ $((r_now - r_mailed)) -ge 86400 ] || return 0
    r_text="Reminder, still so since $(date -u -d "@$r_mailed" '+%Y-%m-%d %H:%M') UTC or earlier:
$2"
    grep -v "^$r_key\( \|\$\)" "$R/run-krv.incident" >"$R/run-krv.incident.new" || :
    mv -f "$R/run-krv.incident.new" "$R/run-krv.incident"
  fi
  reported=1
  r_sent=1
  r_heading=$(printf '%s\n' "$2" | head -n 1)
  { mkdir -p "$R/mail" && printf '%s\n\n' "$r_text" >>"$R/mail/body" &&
    if [ "${3:-}" != event ]; then
      printf '%s %s %s\n' "$r_key" "$r_now" "$r_heading" >>"$R/run-krv.incident" && sync -- "$R/run-krv.incident"
    fi; } ||
    say "cannot write the sysop's report into $R/mail/; it said: $(printf '%s\n' "$2" | head -n 1)"
}
# over KEY: an incident that the round looks for itself each time (a probe
# of the station, a lock, a file of mail set aside) and no longer finds is
# told as resolved at once, whatever else the round meets.
over() {
  [ -f "$R/run-krv.incident" ] || return 0
  o_key=$(printf '%s\n' "$1" | cksum | cut -d' ' -f1)
  o_line=$(grep "^$o_key " "$R/run-krv.incident" | tail -n 1 || :)
  [ -n "$o_line" ] || return 0
  { grep -v "^$o_key\( \|\$\)" "$R/run-krv.incident" >"$R/run-krv.incident.new" || :; } &&
    mv -f "$R/run-krv.incident.new" "$R/run-krv.incident" &&
    mkdir -p "$R/mail" &&
    printf 'Resolved, no longer so: %s\n\n' "$(printf '%s\n' "$o_line" | cut -d' ' -f3-)" >>"$R/mail/body" ||
    say "cannot write the sysop's report into $R/mail/"
}
# An incident that lasts but is not mailed again this round (its report is
# kept for when it changes).
seen() { printf '%s\n' "$1" | cksum | cut -d' ' -f1 >>"$R/run-krv.seen" 2>/dev/null || :; }
reported=0

# What the BBS side's steps look at themselves each round, before they
# touch the station, so that a fault of the station is told from the BBS
# side's folder, whose disk and owner it does not share.
# Their own folder must be theirs: without it nothing can be recorded or
# handed to fbb, and only the system journal hears of it, every round.
bbs_writable() {
  if ! { : >>"$B/run-krv.probe"; } 2>/dev/null; then
    say "cannot write the BBS side's folder $B (it belongs to $(stat -c %U -- "$B" 2>/dev/null || echo nobody known)):" \
      "no round runs and no report reaches the sysop until it is the BBS side's user's again:" \
      "chown ${KRV_BBS_USER:-$(id -un)}: $B"
    exit 1
  fi
  rm -f "$B/run-krv.probe"
}
# The station folder and its KRV.SV belong to the station's user (KRV_USER;
# the caller when one user other than root runs everything); after a copy or a restore as
# root they do not, and no step could work there. False then.
probe_owner() {
  # Root alone runs a station of any user (the server becomes the station's
  # owner): no owner is wrong for it.
  if [ -z "$KRV_USER" ] && [ "$(id -u)" -eq 0 ]; then
    over "owner"
    return 0
  fi
  p_want=${KRV_USER:-$(id -un)}
  p_bad=
  for p in "$KRV_STATION" "$KRV_STATION/KRV.SV"; do
    p_own=$(stat -c %U -- "$p" 2>/dev/null) || continue
    [ "$p_own" = "$p_want" ] || p_bad="$p_bad
$p belongs to $p_own."
  done
  if [ -z "$p_bad" ]; then
    over "owner"
    return 0
  fi
  log "the station is not its user's ($p_want):$(printf '%s' "$p_bad" | tr '\n' ' ') The round did not start."
  report "owner" "The station does not belong to its user $p_want; no round runs until it does (a copy or a restore as root?):$p_bad
What to do: chown -R $p_want:$p_want $KRV_STATION"
  return 1
}
# The station's disk: with less than KRV_DISK_MIN bytes free a run would
# fail halfway (the server's exit code 28) and the station's own logs stay
# unwritten; it is told from here. False when it is full.
probe_disk() {
  d_free=$KRV_DISK_MIN
  # shellcheck disable=SC2046
  set -- $(stat -f -c '%a %S' -- "$KRV_STATION" 2>/dev/null) || return 0
  case ${1:-}${2:-} in '' | *[!0-9]*) return 0 ;; esac
  d_free=$(($1 * $2))
  if [ "$d_free" -ge "$KRV_DISK_MIN" ]; then
    over "disk full"
    return 0
  fi
  say "the station's disk is full ($d_free bytes free)"
  log "the station's disk is full ($d_free bytes free in $KRV_STATION)"
  report "disk full" "The station's disk is full ($d_free bytes free) at $KRV_STATION; no round fetches mail until there is room again (at least $KRV_DISK_MIN bytes).
What to do: make room on it (df -h $KRV_STATION shows it; old generations of the logs, LOG.SV.N.gz, may go). A run that the full disk ended left STOP.SV: then follow the stop-marker routine (operator-guide.md, section 9) too."
  return 1
}
# The name of fbb's lock file of FILE, as krv-fbb makes it.
lock_name() {
  l_dir=$(dirname "$1")
  l_base=$(basename "$1")
  case $l_base in .*) ;; *) l_base=${l_base%%.*} ;; esac
  echo "$l_dir/$l_base.lck"
}
# A file of mail set aside (a reject file) is an incident while it exists:
# read it, answer by hand, then remove it.
probe_rejects() {  # probe_rejects FILE...
  for j in "$@"; do
    if [ -f "$j" ] && [ ! -L "$j" ] && [ -s "$j" ]; then
      report "rejects $j" "Mail was set aside (kept, not lost) into $j ($(stat -c %s -- "$j") bytes, each message with a line naming its cause); the rounds go on.
What to do: read it (less $j), answer by hand what needs it, then remove it: rm $j"
      [ "$r_sent" -eq 0 ] || log "mail set aside into $j ($(stat -c %s -- "$j") bytes)"
    else
      over "rejects $j"
    fi
  done
}
# A round that went through: each incident of the ledger it did not meet is
# over, and told so, shortly.
resolve() {
  if [ -f "$R/run-krv.incident" ]; then
    while read -r r_key r_mailed r_heading; do
      r_last=$(sed -n "s/^$r_key \([0-9]*\)\$/\1/p" "$R/run-krv.lastseen" 2>/dev/null | tail -n 1)
      if { [ -f "$R/run-krv.seen" ] && grep -qx "$r_key" "$R/run-krv.seen"; } ||
        { [ -n "$r_last" ] && [ $(($(now) - r_last)) -lt 86400 ]; }; then
        printf '%s %s %s\n' "$r_key" "$r_mailed" "$r_heading" >>"$R/run-krv.incident.new"
      elif [ -n "$r_heading" ]; then
        mkdir -p "$R/mail" && printf 'Resolved, no longer so: %s\n\n' "$r_heading" >>"$R/mail/body"
      fi
    done <"$R/run-krv.incident"
    if [ -f "$R/run-krv.incident.new" ]; then
      mv -f "$R/run-krv.incident.new" "$R/run-krv.incident"
    else
      rm -f "$R/run-krv.incident"
    fi
  fi
  rm -f "$R/run-krv.seen"
}

# One krv-fbb step, its exit code sorted out once for both directions: a
# busy lock or mail set aside lets the round go on (and makes its exit code
# 3), any other failure stops it. The lines krv-fbb printed go into the
# sysop's report when it set mail aside.
attention=0
senders() { for c in $KRV_CALLSIGNS; do printf -- '-f\n%s\n' "$c"; done; }
move() {  # move export|import FROM TO
  mcode=0
  if [ "$1" = import ]; then
    # shellcheck disable=SC2046
    "$KRV_FBB" -w "$KRV_FBB_WAIT" -s "$KRV_STATION" $(senders) "$@" >"$B/run-krv.move" 2>&1 || mcode=$?
    m_lock=$(lock_name "$3")
  else
    "$KRV_FBB" -w "$KRV_FBB_WAIT" -s "$KRV_STATION" "$@" >"$B/run-krv.move" 2>&1 || mcode=$?
    m_lock=$(lock_name "$2")
  fi
  cat "$B/run-krv.move"
  [ "$step" != fetch ] || cat "$B/run-krv.move" >>"$B/run-krv.fetch"
  # A lock that stays for the whole wait, round after round, is an
  # incident until a move gets through it.
  case $mcode in 0 | 3) over "busy $m_lock"; over "busy KRV.LCK" ;; esac
  case $mcode in
    0) ;;
    2) attention=1
       say "$3 or the station is busy; its mail waits for the next round."
       if grep -q 'KRV-Server run still holds' "$B/run-krv.move"; then
         log "krv-fbb $1: a run of krv-server held the station lock KRV.LCK for the whole wait of $KRV_FBB_WAIT s; the mail waits"
         report "busy KRV.LCK" "A run of krv-server held the station lock $KRV_STATION/KRV.LCK for the whole wait of $KRV_FBB_WAIT s; the mail waits for the next round.
What to do: see whether a run by hand or qormedit is still open on the station (fuser -v $KRV_STATION/KRV.LCK); the lock goes with the run."
       else
         log "krv-fbb $1: fbb's lock $m_lock stayed for the whole wait of $KRV_FBB_WAIT s; the mail waits"
         report "busy $m_lock" "fbb's lock file $m_lock stayed for the whole wait of $KRV_FBB_WAIT s (krv-fbb $1); its mail waits for the next round. fbb removes a lock older than one hour itself; one that stays longer is stale (fbb or another program ended while it held it).
What to do: when no program uses it (fuser -v $m_lock shows none), remove it:
rm $m_lock"
       fi ;;
    3) attention=1
       # An export's rejects last in their file (probe_rejects); a held-back
       # reply lasts in the output directory and is told again by each move.
       if [ "$1" = export ]; then m_event=event; else m_event=; fi
       report "set aside $1 $(cat "$B/run-krv.move")" "krv-fbb $1 set mail aside (it is kept, not lost):
$(cat "$B/run-krv.move")" $m_event ;;
    *) log "krv-fbb $1 $2 failed (exit code $mcode)"
       report "failed $1 $2 $mcode" "krv-fbb $1 $2 failed (exit code $mcode):
$(cat "$B/run-krv.move")"
       rm -f "$B/run-krv.move"
       return 1 ;;
  esac
  rm -f "$B/run-krv.move"
}

# Sizes of what the output directory holds for fbb: the replies and reports
# it would import (plain files only, as the folder lists them: none is
# opened, so nothing there is followed or waited on).
fbb_bytes() {
  find "$1" -maxdepth 1 -type f \( -name 'server.*' -o -iname 'sysop.000' \) -printf '%s\n' 2>/dev/null |
    awk '{ n += $1 } END { print n + 0 }'
}

keep() {  # keep FILE: a copy of standard input, as tee, that a SIGTERM does not end
  (
    trap '' TERM
    exec tee "$1"
  )
}

# The messages krv-fbb's lines say it moved ("N message(s) of ...").
moved_count() {
  sed -n 's/^krv-fbb: \([0-9]*\) message(s) of .*/\1/p' "$1" | awk '{ n += $1 } END { print n + 0 }'
}

# --- 1. fetch ---------------------------------------------------------------

fetch() {
  bbs_writable
  rm -f "$B/run-krv.seen"
  : >"$B/run-krv.round"
  note "start=$(date +%s)"
  note "fetched=failed"  # until it is done
  if [ "$station_ok" -eq 1 ]; then
    over "enter"
  elif probe_owner; then
    log "cannot enter the station directory $KRV_STATION as $(id -un); the round did not start"
    report "enter" "The BBS side's user $(id -un) cannot enter the station $KRV_STATION; no round runs until it can.
What to do: let the station's group in (running-beside-fbb.md, section 2): chmod 750 $KRV_STATION"
  fi
  if ! probe_owner || ! probe_disk || [ "$station_ok" -eq 0 ]; then
    [ "$station_ok" -eq 1 ] || say "cannot enter the station directory $KRV_STATION"
    stop "the station cannot take mail now; the sysop's report says why."
  fi
  station_names
  if [ -e STOP.SV ]; then
    note "fetched=no"
    return 0
  fi
  : >"$B/run-krv.fetch"
  move export "$FBB_VACATION_FWD" "$vacation_in" && move export "$FBB_FILESERVER_FWD" "$fileserver_in" || {
    note "attention=$attention"
    note "fetched=failed"
    rm -f "$B/run-krv.fetch"
    stop "krv-fbb export failed."
  }
  note "attention=$attention"
  note "fetched=$(moved_count "$B/run-krv.fetch")"
  rm -f "$B/run-krv.fetch"
}
# --- 2. serve ---------------------------------------------------------------

serve() {
  # One round at a time: a second one (cron firing while a slow round still
  # waits for a lock) would run two servers on one station.
  if [ -z "${KRV_ROUND_LOCKED:-}" ]; then
    exec 9>>run-krv.lock
    flock -n 9 || { note "served=busy"; stop "another round is still running in $KRV_STATION"; }
  fi
  preallocate run-krv.served 1024
  preallocate run-krv.status 16
  preallocate run-krv.cause 4096
  served_notes=
  [ "$split" -eq 0 ] || rm -f run-krv.seen
  note "at=$(date +%s)"
  station_names

  if [ -e STOP.SV ]; then
    note "served=stopped"
    # Whoever stopped the station (a round, a run by hand, the editor), the
    # sysop hears of it once: its cause from the report it left, else from
    # LOG.SV, and the report itself goes to fbb. A round's own failure
    # reported it already.
    cause=
    for r in "${out_prefix}SYSOP.000" SYSOP.000 report/SYSOP.000; do
      [ -f "$r" ] && [ ! -L "$r" ] || continue
      cause=$(tr -d '\r' <"$r" | grep '^Cause:' | tail -n 1 || :)
      [ -z "$cause" ] || break
    done
    if [ -z "$cause" ] && [ -f LOG.SV ] && [ ! -L LOG.SV ]; then
      cause=$(tr -d '\r' <LOG.SV | grep 'Cause:' | tail -n 1 || :)
    fi
    # What the round that stopped it knew, when nothing else could be
    # written (a full disk).
    if [ -z "$cause" ] && [ "$(stat -c %Y run-krv.cause 2>/dev/null || echo 0)" -ge "$(stat -c %Y STOP.SV)" ]; then
      cause=$(sed -n 's/^cause=//p' run-krv.cause | sed 's/ *$//')
      [ -z "$cause" ] || cause="Cause: $cause"
    fi
    for r in "${out_prefix}SYSOP.000" SYSOP.000; do
      if [ -f "$r" ] && [ ! -L "$r" ] && [ ! -e report/SYSOP.000 ]; then
        { [ -d report ] || mkdir -m 2770 report; } && mv -f "$r" report/SYSOP.000
        break
      fi
    done
    log "round refused: STOP.SV exists (an earlier run ended abnormally): ${cause:-its cause is in LOG.SV and SYSOP.000}"
    report "stopped $(stat -c %Y STOP.SV)" "The station is stopped: $KRV_STATION/STOP.SV exists, left by a run of
krv-server (or qormedit) that ended abnormally; every round stops until
you have looked. ${cause:-Its cause is in LOG.SV and SYSOP.000.}
What to do: follow the stop-marker routine (operator-guide.md, section 9),
then remove the marker: rm $KRV_STATION/STOP.SV"
    seal_reports
    stop "STOP.SV exists: an earlier run of krv-server ended abnormally. Its exit" \
      "code and cause are in run-krv.log and in the Cause: line at the end of LOG.SV;" \
      "its report SYSOP.000 goes to the sysop's mailbox (run-krv.log says whether)." \
      "Follow the stop-marker routine, then remove $KRV_STATION/STOP.SV."
  fi

  make_lock_file
  # The station check first: a mistake it finds never gives a wrong round.
  code=0
  "$KRV_SERVER" --check >run-krv.check 2>&1 || code=$?
  findings=$(grep -E '^[^ ]+: (error|warning): ' run-krv.check || :)
  # With the BBS side's user in the station's group, the group's read of
  # KRV.LCK is the design (that user takes the lock), not a fault.
  if [ -n "$KRV_BBS_USER" ]; then
    findings=$(printf '%s\n' "$findings" | grep -v '^KRV.LCK: warning: other users may open' || :)
    [ "$code" -ne 1 ] || [ -n "$findings" ] || code=0
  fi
  verdict=$(tail -n 1 run-krv.check)
  case $code in
    0) rm -f run-krv.warned ;;
    1) # Warnings: an incident while they stay the same, the round goes on;
       # printed and logged when they change.
       sum=$(printf '%s\n' "$findings" | cksum | cut -d' ' -f1)
       if [ ! -f run-krv.warned ] || [ "$(cat run-krv.warned)" != "$sum" ]; then
         say "the station check warns: $verdict"
         printf '%s\n' "$findings" >&2
         log "krv-server --check: $verdict: $(printf '%s\n' "$findings" | head -n 1)"
         printf '%s\n' "$sum" >run-krv.warned 2>/dev/null || :
       fi
       report "check warnings $sum" "The station check warns (the rounds go on):
$findings
What to do: put them right (krv-server --check in $KRV_STATION, with COMSPEC=/bin/sh, shows them again)." ;;
    *) cat run-krv.check >&2
       log "krv-server --check ended with exit code $code: ${verdict%.}; the round did not start: $(printf '%s\n' "$findings" | head -n 1)"
       report "check errors $code $findings" "The station check found errors; no round runs until they are put right
(krv-server --check in $KRV_STATION ended with exit code $code):
${findings:-$(cat run-krv.check)}
What to do: put them right (krv-server --check in $KRV_STATION, with COMSPEC=/bin/sh, shows them again); the next round answers the waiting mail."
       note "served=refused"
       seal_reports
       stop "krv-server --check found errors: no mail was touched." ;;
  esac
  rm -f run-krv.check

  messages=$(cat "$vacation_in" "$fileserver_in" 2>/dev/null | grep -c '^/EX' || :)
  # The server's standard output and error pass through to ours and are kept
  # in run-krv.out and run-krv.err, for the summary and the cause line. A
  # SIGTERM (the unit's start time limit) ends the server, not this step: the
  # failed run is still handled.
  # The copies outlive a SIGTERM, and so does the subshell that waits for
  # the server's end, so its exit code and last lines are always seen.
  terminated=0
  trap 'terminated=1; say "terminated; the server ends too"' TERM
  overwrite run-krv.status 16 running
  log_lines=0
  [ ! -f LOG.SV ] || log_lines=$(wc -l <LOG.SV)
  { { {
    trap : TERM
    st=0
    "$KRV_SERVER" || st=$?
    overwrite run-krv.status 16 "$st"
  } 2>&1 1>&3 3>&- | keep run-krv.err >&2; } 3>&1 | keep run-krv.out; } || :
  # The shell stops waiting when the signal comes: the server's end (its
  # report, its cause line) is waited for here, a minute at most.
  n=0
  while [ "$terminated" -eq 1 ] && [ "$(tr -d ' \n' <run-krv.status 2>/dev/null)" = running ] && [ "$n" -lt 60 ]; do
    sleep 1
    n=$((n + 1))
  done
  [ "$terminated" -eq 0 ] || sleep 1  # the copies' last lines
  trap - TERM
  status=$(tr -d ' \n' <run-krv.status 2>/dev/null || :)
  case $status in '' | *[!0-9]*) status=255 ;; esac  # its end unseen (killed with SIGKILL)
  # What the run added to LOG.SV.
  new_log() { [ ! -f LOG.SV ] || tail -n "+$((log_lines + 1))" LOG.SV | tr -d '\r'; }

  # What a batch file or a "!" command wrote to standard error: a failed
  # PROCESS.BAT run, told to the sysop.
  others=$(grep -v '^krv-server:' run-krv.err || :)
  if [ -n "$others" ]; then
    report "stderr $(date +%s) $others" "PROCESS.BAT or a ! command wrote to standard error during the round:
$others" event
  fi
  # What the run logged that needs the sysop, once a round at most, whatever
  # the number of lines: refused one-time codes, a message stopped at the
  # reply limit. Each lasts until a day has passed without one.
  otp=$(new_log | grep -c '^    OTP refused: ' || :)
  if [ "${otp:-0}" -gt 0 ]; then
    log "one-time codes refused in this run: $otp"
    report "otp refused" "One-time codes were refused: $otp in this round (LOG.SV has a line for each; the rounds go on). The last of them:
$(new_log | grep '^    OTP refused: ' | tail -n 5)
What to do: a wrong code of your own needs nothing; codes you did not send are someone trying them, and the throttle holds them back (operator-guide.md, chapter 7)." sticky
  fi
  capped=$(new_log | grep -c '^    Reply limit of [0-9]* reached' || :)
  if [ "${capped:-0}" -gt 0 ]; then
    log "messages stopped at the reply limit in this run: $capped"
    report "reply limit" "Messages reached the reply limit (REPLIES_PER_MESSAGE of LIMITS.SV): $capped in this round; each got one notice and the rest of it was not carried out. The rounds go on.
What to do: nothing, unless the limit is too low for your users: then raise it in $KRV_STATION/LIMITS.SV (operator-guide.md, section 3.3)." sticky
  fi
  # Messages the server set aside (one that ended two runs in a row at the
  # same place) wait in the reject file beside their input file.
  probe_rejects "$vacation_in.rej" "$fileserver_in.rej"

  if [ "$status" -ne 0 ] || [ -e STOP.SV ]; then
    report=${out_prefix}SYSOP.000
    # A run that ended before it read KRV.SV leaves it in the station.
    [ -f "$report" ] || report=SYSOP.000
    cause=$(grep '^krv-server:' run-krv.err 2>/dev/null | tail -n 1 || :)
    if [ -z "$cause" ] && [ -f "$report" ]; then
      cause=$(tr -d '\r' <"$report" | grep '^Cause:' | tail -n 1 || :)
    fi
    # A full disk is told as such, whatever else the run could still say.
    # shellcheck disable=SC2046
    set -- $(stat -f -c '%a %S' . 2>/dev/null) "$KRV_DISK_MIN" 1
    case $1$2 in *[!0-9]*) set -- "$KRV_DISK_MIN" 1 ;; esac
    if [ "$status" -eq 28 ] || [ $(($1 * $2)) -lt "$KRV_DISK_MIN" ]; then
      cause="the station's disk is full ($(($1 * $2)) bytes free)${cause:+; $cause}"
      say "$cause"
    fi
    log "krv-server ended with exit code $status: ${cause:-it printed no cause line}"
    overwrite run-krv.cause 4096 "cause=exit code $status: ${cause:-it printed no cause line}"
    if [ -f "$report" ]; then
      # The server's report alone goes to fbb, from a folder of its own
      # (which the BBS side's user, of the station's group, may empty).
      { [ -d report ] || mkdir -m 2770 report; } && mv -f "$report" report/SYSOP.000 ||
        log "krv-server ended with exit code $status; $report could not be moved aside for the import"
    else
      report "server $status $cause" "krv-server ended with exit code $status and wrote no SYSOP.000
(a missing output directory $output_dir, or no room for it).
${cause:-It printed no cause line.}
Its input files, the replies in $output_dir and STOP.SV stay in place." event
    fi
    note "served=failed"
    # The stop this failure leaves is told by its report: not again.
    if [ -e STOP.SV ]; then
      printf '%s %s %s\n' "$(printf '%s\n' "stopped $(stat -c %Y STOP.SV)" | cksum | cut -d' ' -f1)" \
        "$(now)" "The station is stopped (STOP.SV)" >>run-krv.incident 2>/dev/null || :
    fi
    seal_reports
    say "krv-server ended with exit code $status. Its input files," \
      "the replies in $output_dir and STOP.SV stay in place: see run-krv.log and" \
      "docs/running-beside-fbb.md (When a round stops)."
    say "stopped; nothing else is imported."
    exit 1
  fi

  mailed=$(grep -c '^FILE\.SV:' run-krv.out || :)
  note "messages=${messages:-0}"
  # The replies the server wrote, as its own console lines name them (one
  # "---> NAME" each): a count of the folder would miss the numbers that
  # replaced replies handed over meanwhile and count files left from before.
  note "replies=$(grep -F ' ---> ' run-krv.out | grep -cvF ' ---> Not sent.' || :)"
  note "mailed=${mailed:-0}"
  note "served=ok"
  rm -f run-krv.out
  if [ "$split" -eq 1 ]; then
    # A step that went through: the incidents of this step it did not meet
    # are over; the station's logs stay bounded (the BBS side's user may
    # not rotate them).
    resolve
    seal_reports
    sh "$here/rotate-logs.sh" . || :
  fi
}

# The serve step's report mail, made whole for the deliver step when that
# one runs as the BBS side's user (who may import it but not write it).
seal_reports() {
  [ "$split" -eq 1 ] && [ -s mail/body ] && [ ! -e mail/SYSOP.000 ] || return 0
  chmod 2770 mail 2>/dev/null || :
  sysop_mail mail/body mail/.SYSOP.000 && mv -f mail/.SYSOP.000 mail/SYSOP.000 && rm -f mail/body
}

# sysop_mail BODY FILE: the report mail to the sysop from BODY, laid out as
# the server's own report (CR LF lines).
# Every line within fbb's 79-byte piece (78 bytes and the CR), broken at a
# blank where there is one, so that no piece of a path begins a line.
sysop_mail() {
  { printf "SP SYSOP\nKRV-Server: the station needs you\n"
    tr -d '\r' <"$1" | fold -s -w 78
    printf "(run-krv.sh in %s; run-krv.log has the details.)\n/EX\n" "$KRV_STATION" | fold -s -w 78; } |
    awk "{ sub(/\r\$/, \"\"); printf \"%s\r\n\", \$0 }" >"$2"
}

# --- 3. deliver --------------------------------------------------------------

# import_reports DIR [STATION]: hands DIR's SYSOP.000 to fbb; true when it
# went. The BBS side's own report is handed over under the lock of its own
# folder, not the station's: it must not need the station.
import_reports() {
  icode=0
  # shellcheck disable=SC2046
  "$KRV_FBB" -w "$KRV_FBB_WAIT" -s "${2:-$KRV_STATION}" $(senders) import "$1" "$FBB_MAIL_IN" || icode=$?
  [ ! -e "$1/SYSOP.000" ] && [ ! -L "$1/SYSOP.000" ]
}

# Hands the server's report and the sysop's report mails to fbb; what
# cannot go now stays for the next round.
deliver_reports() {
  if [ "$station_ok" -eq 1 ] && { [ -e report/SYSOP.000 ] || [ -L report/SYSOP.000 ]; }; then
    if import_reports report/; then
      log "SYSOP.000 was handed to fbb"
    else
      log "SYSOP.000 could not be handed to fbb (krv-fbb exit code $icode); it waits in report/"
      attention=1
    fi
  fi
  # The serve step's own mail, when it ran as the station's user.
  if [ "$station_ok" -eq 1 ] && [ "$split" -eq 1 ] && { [ -e mail/SYSOP.000 ] || [ -L mail/SYSOP.000 ]; }; then
    if import_reports mail/; then
      log "the serve step's report to SYSOP was handed to fbb"
    else
      log "the serve step's report to SYSOP could not be handed to fbb (krv-fbb exit code $icode)"
      attention=1
    fi
  fi
  if [ -s "$B/mail/body" ]; then
    # Under a dot name until it is complete.
    d_station=
    [ "$split" -eq 0 ] || d_station=$B
    if sysop_mail "$B/mail/body" "$B/mail/.SYSOP.000" && mv -f "$B/mail/.SYSOP.000" "$B/mail/SYSOP.000" &&
      import_reports "$B/mail/" "$d_station"; then
      rm -f "$B/mail/body"
      log "the report to SYSOP was handed to fbb"
    else
      rm -f "$B/mail/SYSOP.000" "$B/mail/.SYSOP.000"
      log "the report to SYSOP could not be handed to fbb (krv-fbb exit code ${icode:-none}); the next round tries again"
      # Until it goes, the system journal hears what it says, every round.
      say "the report to SYSOP could not be handed to fbb (krv-fbb exit code ${icode:-none}); it waits in $B/mail/ and says:"
      grep -v '^$' "$B/mail/body" | grep -v '^What to do' | head -n 20 >&2 || :
      attention=1
    fi
  fi
  rmdir "$B/mail" 2>/dev/null || :
  [ "$split" -eq 1 ] || rmdir report mail 2>/dev/null || :
}

deliver() {
  bbs_writable
  # The BBS side's own look at the station first: what it finds reaches the
  # sysop even when the station can be neither entered nor written.
  d_probe=0
  probe_owner || d_probe=1
  probe_disk || :
  if [ "$station_ok" -eq 0 ] || [ "$d_probe" -ne 0 ]; then
    deliver_reports
    rm -f "$B/run-krv.round"
    say "the station cannot take mail now; only the reports to the sysop were handed to fbb."
    exit 1
  fi
  station_names
  start=$(number "$B/run-krv.round" start)
  fetched=$(noted "$B/run-krv.round" fetched)
  [ "$(number "$B/run-krv.round" attention)" -eq 0 ] || attention=1
  # What the serve step of this round did: its notes, when they are newer
  # than the round's start.
  served=
  messages=0
  replies=0
  mailed=0
  if [ "$(number run-krv.served at)" -ge "$start" ]; then
    served=$(noted run-krv.served served)
    messages=$(number run-krv.served messages)
    replies=$(number run-krv.served replies)
    mailed=$(number run-krv.served mailed)
  fi
  dstatus=0
  if [ "$served" = ok ]; then
    left=$(fbb_bytes "$output_dir")
    move import "$output_dir" "$FBB_MAIL_IN" || dstatus=1
    handed=$((left - $(fbb_bytes "$output_dir")))
  elif [ -z "$served" ] && [ "$fetched" != failed ] && [ "$fetched" != no ] && [ "$d_free" -ge "$KRV_DISK_MIN" ]; then
    # The serve step never finished (killed at the start time limit): the
    # run's report, if any, goes all the same.
    # An incident, not an event: a step that cannot finish, round after
    # round, is told once (and reminded), not every five minutes.
    report "serve ended" "The round's server step ended without finishing (stopped at the unit's start time limit?):
see journalctl -u krv-fbb-serve.service. The replies in $output_dir, SYSOP.000 and STOP.SV stay in place."
    if [ "$split" -eq 0 ]; then
      for r in "${out_prefix}SYSOP.000" SYSOP.000; do
        if [ -f "$r" ] && [ ! -L "$r" ]; then
          mkdir -p report && mv -f "$r" report/SYSOP.000
          break
        fi
      done
    fi
  fi
  # fbb's side's reject files (krv-fbb's): incidents while they exist.
  probe_rejects "$FBB_VACATION_FWD.rej" "$FBB_FILESERVER_FWD.rej" "$FBB_MAIL_IN.rej"
  # A round that went through so far: what it did not meet is over.
  if [ "$served" = ok ] && [ "$dstatus" -eq 0 ] && [ "$attention" -eq 0 ]; then resolve; fi
  deliver_reports

  if [ "$served" = ok ] && [ "$messages" -gt 0 ] || [ "${handed:-0}" -gt 0 ]; then
    now=$(date +%s)
    [ "$start" -gt 0 ] || start=$now
    log "round: messages in $messages, replies out $replies, files mailed $mailed," \
      "bytes to fbb ${handed:-0}, seconds $((now - start))"
  fi
  rm -f "$B/run-krv.round"
  if [ "$dstatus" -ne 0 ] || [ "$served" != ok ]; then exit 1; fi
  rm -f "$B/run-krv.seen"
  # The logs stay bounded, rotated under the lock of their folder.
  sh "$here/rotate-logs.sh" "$B" || :
  if [ "$attention" -ne 0 ]; then exit 3; fi
  exit 0
}

case $step in
  fetch) fetch ;;
  serve) serve ;;
  deliver) deliver ;;
  round)
    # All three steps, each in a process of its own (a stopped step ends its
    # own process only).
    if [ -z "${KRV_ROUND_LOCKED:-}" ]; then
      [ -e run-krv.lock ] || : >>run-krv.lock
      exec 9>>run-krv.lock
      flock -n 9 || stop "another round is still running in $KRV_STATION"
      KRV_ROUND_LOCKED=1
      export KRV_ROUND_LOCKED
    fi
    code=0
    sh "$self" fetch || code=$?
    [ "$code" -ne 0 ] || sh "$self" serve || code=$?
    dcode=0
    sh "$self" deliver || dcode=$?
    [ "$code" -ne 0 ] || code=$dcode
    exit "$code"
    ;;
esac
