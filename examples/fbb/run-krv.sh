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
# none), mail that krv-fbb set aside, a failed krv-fbb step, and what
# PROCESS.BAT or a "!" command wrote to standard error. run-krv.incident
# (the station's for the serve step, KRV_BBS_DIR's for the others) records
# what has been reported; a round that succeeds clears it. run-krv.log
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
#
# Exit codes: 0 done; 1 stopped (no station, STOP.SV, errors of the check, a
# failed step, another round still running, a step run as root), everything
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

cd "$KRV_STATION" || stop "cannot enter the station directory $KRV_STATION"
in_station=1
[ -f KRV.SV ] || stop "no KRV.SV in $KRV_STATION"

# --- What the steps share -------------------------------------------------

# The station's input mail files and output directory, as its KRV.SV names
# them (values 1, 2 and 4). The serve step, and every step when one user
# runs them all, reads KRV.SV itself; the BBS side's user asks krv-fbb,
# which reads it as the station user's file and refuses a path that leaves
# the station.
krv_value() {
  tr -d '\r' <KRV.SV | grep -v '^;' | grep -v '^$' | sed -n "$1p"
}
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

# The files that carry a round from step to step: run-krv.round in the BBS
# side's folder (what fetch did), run-krv.served in the station (what serve
# did; read back by deliver only as numbers and words, and only when it is
# newer than the round's start), run-krv.incident (the incidents already
# reported), report/ (the server's SYSOP.000 on its way to fbb) and mail/
# (the job's own report mail to the sysop, built up over the round).
if [ "$step" = serve ]; then R=.; else R=$B; fi
note() { printf '%s\n' "$1" >>"$R/run-krv.$notes"; }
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
report() {  # report KEY TEXT [event]
  r_key=$(printf '%s\n' "$1" | cksum | cut -d' ' -f1)
  printf '%s\n' "$r_key" >>"$R/run-krv.seen" 2>/dev/null || :
  r_now=$(now)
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
  r_heading=$(printf '%s\n' "$2" | head -n 1 | cut -c 1-60)
  { mkdir -p "$R/mail" && printf '%s\n\n' "$r_text" >>"$R/mail/body" &&
    if [ "${3:-}" != event ]; then printf '%s %s %s\n' "$r_key" "$r_now" "$r_heading" >>"$R/run-krv.incident"; fi; } ||
    say "cannot write the sysop's report into $R/mail/"
}
# An incident that lasts but is not mailed again this round (its report is
# kept for when it changes).
seen() { printf '%s\n' "$1" | cksum | cut -d' ' -f1 >>"$R/run-krv.seen" 2>/dev/null || :; }
reported=0
# A round that went through: each incident of the ledger it did not meet is
# over, and told so, shortly.
resolve() {
  if [ -f "$R/run-krv.incident" ]; then
    while read -r r_key r_mailed r_heading; do
      if [ -f "$R/run-krv.seen" ] && grep -qx "$r_key" "$R/run-krv.seen"; then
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
    "$KRV_FBB" -s "$KRV_STATION" $(senders) "$@" >"$B/run-krv.move" 2>&1 || mcode=$?
  else
    "$KRV_FBB" -s "$KRV_STATION" "$@" >"$B/run-krv.move" 2>&1 || mcode=$?
  fi
  cat "$B/run-krv.move"
  [ "$step" != fetch ] || cat "$B/run-krv.move" >>"$B/run-krv.fetch"
  case $mcode in
    0) ;;
    2) attention=1; say "$3 or the station is busy; its mail waits for the next round." ;;
    3) attention=1
       report "set aside $1 $(cat "$B/run-krv.move")" "krv-fbb $1 set mail aside (it is kept, not lost):
$(cat "$B/run-krv.move")" ;;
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
  rm -f "$B/run-krv.seen"
  : >"$B/run-krv.round"
  note "start=$(date +%s)"
  note "fetched=failed"  # until it is done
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
  rm -rf run-krv.served
  [ "$split" -eq 0 ] || rm -f run-krv.seen
  note "at=$(date +%s)"

  if [ -e STOP.SV ]; then
    note "served=stopped"
    log "round refused: STOP.SV exists (an earlier run ended abnormally; its cause is in LOG.SV and SYSOP.000)"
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
    for r in "${out_prefix}SYSOP.000" SYSOP.000; do
      if [ -f "$r" ] && [ ! -L "$r" ] && [ ! -e report/SYSOP.000 ]; then
        { [ -d report ] || mkdir -m 2770 report; } && mv -f "$r" report/SYSOP.000
        break
      fi
    done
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
    1) # Warnings: reported when they change, the round goes on.
       sum=$(printf '%s\n' "$findings" | cksum | cut -d' ' -f1)
       if [ ! -f run-krv.warned ] || [ "$(cat run-krv.warned)" != "$sum" ]; then
         say "the station check warns: $verdict"
         printf '%s\n' "$findings" >&2
         log "krv-server --check: $verdict"
         report "check warnings $sum" "The station check warns (the rounds go on):
$findings"
         printf '%s\n' "$sum" >run-krv.warned
       else
         seen "check warnings $sum"
       fi ;;
    *) cat run-krv.check >&2
       log "krv-server --check ended with exit code $code: ${verdict%.}; the round did not start"
       report "check errors $code $findings" "The station check found errors; no round runs until they are put right
(krv-server --check in $KRV_STATION ended with exit code $code):
${findings:-$(cat run-krv.check)}"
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
  rm -f run-krv.status
  { { {
    trap : TERM
    st=0
    "$KRV_SERVER" || st=$?
    echo "$st" >run-krv.status
  } 2>&1 1>&3 3>&- | keep run-krv.err >&2; } 3>&1 | keep run-krv.out; } || :
  # The shell stops waiting when the signal comes: the server's end (its
  # report, its cause line) is waited for here, a minute at most.
  n=0
  while [ "$terminated" -eq 1 ] && [ ! -s run-krv.status ] && [ "$n" -lt 60 ]; do
    sleep 1
    n=$((n + 1))
  done
  [ "$terminated" -eq 0 ] || sleep 1  # the copies' last lines
  trap - TERM
  status=255  # its end unseen (killed with SIGKILL)
  if [ -s run-krv.status ]; then status=$(cat run-krv.status); fi
  rm -f run-krv.status

  # What a batch file or a "!" command wrote to standard error: a failed
  # PROCESS.BAT run, told to the sysop.
  others=$(grep -v '^krv-server:' run-krv.err || :)
  if [ -n "$others" ]; then
    report "stderr $(date +%s) $others" "PROCESS.BAT or a ! command wrote to standard error during the round:
$others" event
  fi

  if [ "$status" -ne 0 ] || [ -e STOP.SV ]; then
    report=${out_prefix}SYSOP.000
    # A run that ended before it read KRV.SV leaves it in the station.
    [ -f "$report" ] || report=SYSOP.000
    cause=$(grep '^krv-server:' run-krv.err 2>/dev/null | tail -n 1 || :)
    if [ -z "$cause" ] && [ -f "$report" ]; then
      cause=$(tr -d '\r' <"$report" | grep '^Cause:' | tail -n 1 || :)
    fi
    log "krv-server ended with exit code $status: ${cause:-it printed no cause line}"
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
        "$(now)" "The station is stopped (STOP.SV)" >>run-krv.incident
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

# import_reports DIR: hands DIR's SYSOP.000 to fbb; true when it went.
import_reports() {
  icode=0
  # shellcheck disable=SC2046
  "$KRV_FBB" -s "$KRV_STATION" $(senders) import "$1" "$FBB_MAIL_IN" || icode=$?
  [ ! -e "$1/SYSOP.000" ] && [ ! -L "$1/SYSOP.000" ]
}

# Hands the server's report and the sysop's report mails to fbb; what
# cannot go now stays for the next round.
deliver_reports() {
  if [ -e report/SYSOP.000 ] || [ -L report/SYSOP.000 ]; then
    if import_reports report/; then
      log "SYSOP.000 was handed to fbb"
    else
      log "SYSOP.000 could not be handed to fbb (krv-fbb exit code $icode); it waits in report/"
      attention=1
    fi
  fi
  # The serve step's own mail, when it ran as the station's user.
  if [ "$split" -eq 1 ] && { [ -e mail/SYSOP.000 ] || [ -L mail/SYSOP.000 ]; }; then
    if import_reports mail/; then
      log "the serve step's report to SYSOP was handed to fbb"
    else
      log "the serve step's report to SYSOP could not be handed to fbb (krv-fbb exit code $icode)"
      attention=1
    fi
  fi
  if [ -s "$B/mail/body" ]; then
    # Under a dot name until it is complete.
    sysop_mail "$B/mail/body" "$B/mail/.SYSOP.000" && mv -f "$B/mail/.SYSOP.000" "$B/mail/SYSOP.000"
    if import_reports "$B/mail/"; then
      rm -f "$B/mail/body"
      log "the report to SYSOP was handed to fbb"
    else
      rm -f "$B/mail/SYSOP.000"
      log "the report to SYSOP could not be handed to fbb (krv-fbb exit code $icode); the next round tries again"
      attention=1
    fi
  fi
  rmdir "$B/mail" 2>/dev/null || :
  [ "$split" -eq 1 ] || rmdir report mail 2>/dev/null || :
}

deliver() {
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
  elif [ -z "$served" ] && [ "$fetched" != failed ] && [ "$fetched" != no ]; then
    # The serve step never finished (killed at the start time limit): the
    # run's report, if any, goes all the same.
    report "serve ended $start" "The round's server step ended without finishing (stopped at the unit's start time limit?):
see journalctl -u krv-fbb-serve.service. The replies in $output_dir, SYSOP.000 and STOP.SV stay in place." event
    if [ "$split" -eq 0 ]; then
      for r in "${out_prefix}SYSOP.000" SYSOP.000; do
        if [ -f "$r" ] && [ ! -L "$r" ]; then
          mkdir -p report && mv -f "$r" report/SYSOP.000
          break
        fi
      done
    fi
  fi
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
