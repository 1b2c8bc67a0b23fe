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
#                        one step: krv-fbb.service runs fetch and deliver
#                        with the rights to fbb's files, serve as the
#                        station's user (KRV_USER) with none.
#
# Every step hands its files on only once the next one has them on disk.
# Whatever needs a person reaches the sysop's mailbox in fbb as a mail to
# SYSOP, through the same import as the replies, once per incident: the
# check's errors (the round does not start) and warnings (it goes on), a
# failed server run (its own report SYSOP.000, or one of ours when it wrote
# none), mail that krv-fbb set aside, a failed krv-fbb step, and what
# PROCESS.BAT or a "!" command wrote to standard error. run-krv.incident in
# the station records what has been reported; a round that succeeds clears
# it. run-krv.log in the station gets a line for each of these and a summary
# line for every round that moved mail; the logs are kept bounded by
# rotate-logs.sh (beside this script) at the end of every round.
# All steps take the station lock KRV.LCK (krv-fbb through -s), so a server
# or krv-fbb started by hand on this station never interleaves with a step.
#
# Settings (environment variables, with the Debian defaults):
#   KRV_STATION         the station directory with KRV.SV (default: the
#                       directory of this script)
#   KRV_SERVER, KRV_FBB the programs (default: krv-server, krv-fbb in PATH)
#   KRV_USER            the station's user: when the job runs as root, the
#                       server runs as this user, and the steps that run as
#                       root touch the station only where it is safe
#   FBB_VACATION_FWD    fbb's forward file of the Vacation server
#   FBB_FILESERVER_FWD  fbb's forward file of the File server
#   FBB_MAIL_IN         fbb's import file ("import =" of fbb.conf)
#   COMSPEC             the interpreter of PROCESS.BAT (default /bin/sh)
#
# Exit codes: 0 done; 1 stopped (STOP.SV, errors of the check, a failed step,
# another round still running), everything left in place; 3 done, but some
# mail was set aside (see the krv-fbb lines above) or a lock of fbb stayed
# busy.
set -eu

step=${1:-round}
case $step in
  round | fetch | serve | deliver) ;;
  *) printf 'usage: run-krv.sh [fetch | serve | deliver]\n' >&2; exit 1 ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
self=$here/$(basename "$0")
KRV_STATION=${KRV_STATION:-$here}
KRV_SERVER=${KRV_SERVER:-krv-server}
KRV_FBB=${KRV_FBB:-krv-fbb}
KRV_USER=${KRV_USER:-}
FBB_VACATION_FWD=${FBB_VACATION_FWD:-/var/ax25/fbb/krv/ja1vac.txt}
FBB_FILESERVER_FWD=${FBB_FILESERVER_FWD:-/var/ax25/fbb/krv/ja1srv.txt}
FBB_MAIL_IN=${FBB_MAIL_IN:-/var/ax25/fbb/mail/mail.in}
COMSPEC=${COMSPEC:-/bin/sh}
export COMSPEC KRV_STATION KRV_SERVER KRV_FBB KRV_USER FBB_VACATION_FWD FBB_FILESERVER_FWD FBB_MAIL_IN

say() { printf 'run-krv: %s\n' "$*" >&2; }

# Root with a station user: this step has rights that the station's user
# has not. Then everything it writes in the station is written by that user
# (as_user), and the paths it hands to krv-fbb are checked first (safe_path),
# so that nothing the station's user left there (a link, a path in KRV.SV)
# turns root's work onto another file.
privileged=0
if [ "$(id -u)" -eq 0 ] && [ -n "$KRV_USER" ] && [ "$KRV_USER" != root ]; then
  privileged=1
fi
as_user() {
  if [ "$privileged" -eq 1 ]; then
    setpriv --reuid="$KRV_USER" --regid="$KRV_USER" --init-groups --inh-caps=-all \
      --bounding-set=-all -- "$@"
  else
    "$@"
  fi
}

# The station lock's file, made the station user's alone when missing:
# whoever may open it can take the lock and keep every round waiting.
make_lock_file() {
  [ -e KRV.LCK ] || as_user sh -c 'umask 077; : >>KRV.LCK'
}

# A line of the station's own log, under the station lock (so that a log
# rotation never moves the file under a line): with the time, so that the
# round it belongs to can be found in the journal.
in_station=0
log() {
  [ "$in_station" -eq 1 ] || return 0
  make_lock_file
  line="$(date '+%Y-%m-%d %H:%M:%S') $*"
  as_user flock -w 60 KRV.LCK sh -c 'printf "%s\n" "$1" >>run-krv.log' sh "$line" ||
    say "cannot write run-krv.log in $KRV_STATION"
}

stop() {
  say "$*"
  say "stopped; nothing further was done and every file stays where it is."
  exit 1
}

cd "$KRV_STATION" || stop "cannot enter the station directory $KRV_STATION"
in_station=1
[ -f KRV.SV ] || stop "no KRV.SV in $KRV_STATION"

# --- What the steps share -------------------------------------------------

# The Nth value line of KRV.SV: comment lines (";" in the first column) and
# empty lines are not counted, exactly as the server reads the file.
krv_value() {
  tr -d '\r' <KRV.SV | grep -v '^;' | grep -v '^$' | sed -n "$1p"
}
vacation_in=$(krv_value 1)
fileserver_in=$(krv_value 2)
output_value=$(krv_value 4)
if [ -z "$vacation_in" ] || [ -z "$fileserver_in" ]; then
  stop "KRV.SV names no input mail files"
fi
# The output directory value is a prefix of the names the server writes
# ("\" read as "/", empty for the station itself).
out_prefix=$(printf '%s\n' "$output_value" | tr '\\' '/')
output_dir=${out_prefix:-./}

# A path of the station that a privileged step may use: relative, without
# "..", and with no symbolic link on the way. Nothing of the station's user
# runs while a step of the unit runs as root, so the test holds.
safe_path() {
  case /$1/ in
    //* | */../*) return 1 ;;
  esac
  path=.
  rest=$1
  while [ -n "$rest" ]; do
    part=${rest%%/*}
    [ "$part" = "$rest" ] && rest= || rest=${rest#*/}
    [ -n "$part" ] || continue
    path=$path/$part
    [ ! -L "$path" ] || return 1
  done
}
check_paths() {  # check_paths PATH... : stops unless every one is safe
  [ "$privileged" -eq 1 ] || return 0
  for p in "$@"; do
    safe_path "$(printf '%s\n' "$p" | tr '\\' '/')" && continue
    why="$p in $KRV_STATION is a link or leaves the station: a step run as root does not follow it"
    report "unsafe $p" "$why."
    stop "$why"
  done
}
check_output_dir() {  # and every reply and report in it
  [ "$privileged" -eq 1 ] || return 0
  check_paths "$output_dir" KRV.LCK
  if [ -n "$(find "$output_dir" -maxdepth 1 -type l 2>/dev/null | head -n 1)" ]; then
    stop "$output_dir in $KRV_STATION holds a symbolic link: a step run as root does not import it"
  fi
}

# The files that carry a round from step to step, in the station, written by
# the station's user: run-krv.round (what the round did, read back only as
# numbers and words), run-krv.incident (the incidents already reported),
# report/ (the server's SYSOP.000 on its way to fbb) and mail/ (the job's
# own report mail to the sysop, built up over the round).
note() { as_user sh -c 'printf "%s\n" "$1" >>run-krv.round' sh "$1"; }
noted() {  # noted KEY: the value of the round's last KEY=VALUE line, a word
  [ -f run-krv.round ] || return 0
  sed -n "s/^$1=\([0-9A-Za-z_]*\)\$/\1/p" run-krv.round | tail -n 1
}
number() {  # number KEY: the same, when it is a number; 0 otherwise
  n=$(noted "$1")
  case $n in '' | *[!0-9]*) echo 0 ;; *) echo "$n" ;; esac
}

# Adds a part to the sysop's report mail unless its incident (KEY, one line)
# was reported already: so a fault that lasts is reported once, not every
# round. The first line of the text is the part's heading.
report() {  # report KEY TEXT
  key=$(printf '%s\n' "$1" | cksum | cut -d' ' -f1)
  if [ -f run-krv.incident ] && grep -qx "$key" run-krv.incident; then
    return 0
  fi
  as_user sh -c 'mkdir -p mail && printf "%s\n\n" "$2" >>mail/body && printf "%s\n" "$1" >>run-krv.incident' \
    sh "$key" "$2" || say "cannot write the sysop's report into $KRV_STATION/mail/"
}

# One krv-fbb step, its exit code sorted out once for both directions: a
# busy lock or mail set aside lets the round go on (and makes its exit code
# 3), any other failure stops it. The lines krv-fbb printed go into the
# sysop's report when it set mail aside.
attention=0
move() {  # move export|import FROM TO
  mcode=0
  "$KRV_FBB" -s "$KRV_STATION" "$@" >run-krv.move 2>&1 || mcode=$?
  cat run-krv.move
  case $mcode in
    0) ;;
    2) attention=1; say "$3 or the station is busy; its mail waits for the next round." ;;
    3) attention=1
       report "set aside $1 $(cat run-krv.move)" "krv-fbb $1 set mail aside (it is kept, not lost):
$(cat run-krv.move)" ;;
    *) log "krv-fbb $1 $2 failed (exit code $mcode)"
       report "failed $1 $2 $mcode" "krv-fbb $1 $2 failed (exit code $mcode):
$(cat run-krv.move)"
       rm -f run-krv.move
       return 1 ;;
  esac
  rm -f run-krv.move
}

# Sizes of what the output directory holds for fbb: the replies and reports
# it would import.
fbb_bytes() {
  find "$1" -maxdepth 1 -type f \( -name 'server.*' -o -iname 'sysop.000' \) -exec cat {} + 2>/dev/null | wc -c
}

keep() {  # keep FILE: a copy of standard input, as tee, that a SIGTERM does not end
  (
    trap '' TERM
    exec tee "$1"
  )
}

replies_in() {  # the reply files in an output directory
  find "$1" -maxdepth 1 -type f -name 'server.*' 2>/dev/null | wc -l
}

# One round at a time: a second one (cron firing while a slow round still
# waits for a lock) would run two servers on one station.
lock_round() {
  check_paths run-krv.lock
  [ -e run-krv.lock ] || as_user sh -c ': >>run-krv.lock'
  exec 9>>run-krv.lock
  flock -n 9 || stop "another round is still running in $KRV_STATION"
}

# --- 1. fetch ---------------------------------------------------------------

fetch() {
  as_user sh -c ': >run-krv.round'
  note "start=$(date +%s)"
  note "fetched=failed"  # until it is done
  if [ -e STOP.SV ]; then
    note "fetched=no"
    return 0
  fi
  check_paths "$vacation_in" "$vacation_in.tmp" "$fileserver_in" "$fileserver_in.tmp" KRV.LCK
  # The lock file is the station user's: the server must open it too.
  make_lock_file
  before=$(cat "$vacation_in" "$fileserver_in" 2>/dev/null | wc -c)
  move export "$FBB_VACATION_FWD" "$vacation_in" && move export "$FBB_FILESERVER_FWD" "$fileserver_in" || {
    note "attention=$attention"
    note "fetched=failed"
    stop "krv-fbb export failed."
  }
  if [ "$privileged" -eq 1 ]; then
    # What root wrote belongs to the station's user, who answers it.
    for f in "$vacation_in" "$fileserver_in"; do
      [ ! -e "$f" ] || chown -h "$KRV_USER:" "$f"
    done
  fi
  after=$(cat "$vacation_in" "$fileserver_in" 2>/dev/null | wc -c)
  note "attention=$attention"
  note "fetched=$((after - before))"
}

# --- 2. serve ---------------------------------------------------------------

serve() {
  # One round at a time: a second one (cron firing while a slow round still
  # waits for a lock) would run two servers on one station.
  if [ -z "${KRV_ROUND_LOCKED:-}" ]; then
    exec 9>>run-krv.lock
    flock -n 9 || { note "served=busy"; stop "another round is still running in $KRV_STATION"; }
  fi
  [ -f run-krv.round ] || { : >run-krv.round; note "start=$(date +%s)"; }

  if [ -e STOP.SV ]; then
    note "served=stopped"
    stop "STOP.SV exists: an earlier run of krv-server ended abnormally. Its exit" \
      "code and cause are in run-krv.log and in the Cause: line at the end of LOG.SV;" \
      "its report SYSOP.000 went to the sysop's mailbox (run-krv.log says whether)." \
      "Follow the stop-marker routine, then remove $KRV_STATION/STOP.SV."
  fi

  # The station check first: a mistake it finds never gives a wrong round.
  code=0
  "$KRV_SERVER" --check >run-krv.check 2>&1 || code=$?
  findings=$(grep -E '^[^ ]+: (error|warning): ' run-krv.check || :)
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
       fi ;;
    *) cat run-krv.check >&2
       log "krv-server --check ended with exit code $code: ${verdict%.}; the round did not start"
       report "check errors $code $findings" "The station check found errors; no round runs until they are put right
(krv-server --check in $KRV_STATION ended with exit code $code):
${findings:-$(cat run-krv.check)}"
       note "served=refused"
       stop "krv-server --check found errors: no mail was touched." ;;
  esac
  rm -f run-krv.check

  messages=$(cat "$vacation_in" "$fileserver_in" 2>/dev/null | grep -c '^/EX' || :)
  replies=$(replies_in "$output_dir")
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
$others"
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
      # The server's report alone goes to fbb, from a folder of its own.
      mkdir -p report && mv -f "$report" report/SYSOP.000 ||
        log "krv-server ended with exit code $status; $report could not be moved aside for the import"
    else
      report "server $status $cause" "krv-server ended with exit code $status and wrote no SYSOP.000
(a missing output directory $output_dir, or no room for it).
${cause:-It printed no cause line.}
Its input files, the replies in $output_dir and STOP.SV stay in place."
    fi
    note "served=failed"
    say "krv-server ended with exit code $status. Its input files," \
      "the replies in $output_dir and STOP.SV stay in place: see run-krv.log and" \
      "docs/running-beside-fbb.md (When a round stops)."
    say "stopped; nothing else is imported."
    exit 1
  fi

  mailed=$(grep -c '^FILE\.SV:' run-krv.out || :)
  note "messages=${messages:-0}"
  note "replies=$(($(replies_in "$output_dir") - replies))"
  note "mailed=${mailed:-0}"
  note "served=ok"
  rm -f run-krv.out
}

# --- 3. deliver --------------------------------------------------------------

# Writes the sysop's report mail from mail/body and hands it to fbb; what
# cannot go now stays for the next round.
deliver_reports() {
  if [ -f report/SYSOP.000 ]; then
    check_paths report report/SYSOP.000 KRV.LCK
    icode=0
    "$KRV_FBB" -s "$KRV_STATION" import report/ "$FBB_MAIL_IN" || icode=$?
    if [ ! -e report/SYSOP.000 ]; then
      log "SYSOP.000 was handed to fbb"
    else
      log "SYSOP.000 could not be handed to fbb (krv-fbb exit code $icode); it waits in report/"
      attention=1
    fi
  fi
  if [ -s mail/body ]; then
    check_paths mail mail/body mail/SYSOP.000 KRV.LCK
    # Laid out as the server's own report (CR LF lines), under a dot name
    # until it is complete.
    as_user sh -c '{ printf "SP SYSOP\nKRV-Server: the station needs you\n"
      cat mail/body; printf "(run-krv.sh in %s; run-krv.log has the details.)\n/EX\n" "$1"; } |
      awk "{ sub(/\r\$/, \"\"); printf \"%s\r\n\", \$0 }" >mail/.SYSOP.000 &&
      mv -f mail/.SYSOP.000 mail/SYSOP.000' sh "$KRV_STATION"
    icode=0
    "$KRV_FBB" -s "$KRV_STATION" import mail/ "$FBB_MAIL_IN" || icode=$?
    if [ ! -e mail/SYSOP.000 ]; then
      as_user rm -f mail/body
      log "the report to SYSOP was handed to fbb"
    else
      as_user rm -f mail/SYSOP.000
      log "the report to SYSOP could not be handed to fbb (krv-fbb exit code $icode); the next round tries again"
      attention=1
    fi
  fi
  as_user rmdir report mail 2>/dev/null || :
}

deliver() {
  served=$(noted served)
  fetched=$(noted fetched)
  [ "$(number attention)" -eq 0 ] || attention=1
  dstatus=0
  if [ "$served" = ok ]; then
    check_output_dir
    left=$(fbb_bytes "$output_dir")
    move import "$output_dir" "$FBB_MAIL_IN" || dstatus=1
    handed=$((left - $(fbb_bytes "$output_dir")))
  elif [ -z "$served" ] && [ "$fetched" != failed ] && [ "$fetched" != no ]; then
    # The serve step never finished (killed at the start time limit): the
    # run's report, if any, goes all the same.
    report "serve ended $(number start)" "The round's server step ended without finishing (stopped at the unit's start time limit?):
see journalctl -u krv-fbb.service. The replies in $output_dir and STOP.SV stay in place."
    for r in "${out_prefix}SYSOP.000" SYSOP.000; do
      if [ -f "$r" ]; then
        check_paths "$r"
        as_user sh -c 'mkdir -p report && mv -f "$1" report/SYSOP.000' sh "$r"
        break
      fi
    done
  fi
  deliver_reports

  start=$(number start)
  messages=$(number messages)
  if [ "$served" = ok ] && [ "$messages" -gt 0 ] || [ "${handed:-0}" -gt 0 ]; then
    now=$(date +%s)
    [ "$start" -gt 0 ] || start=$now
    log "round: messages in $messages, replies out $(number replies), files mailed $(number mailed)," \
      "bytes to fbb ${handed:-0}, seconds $((now - start))"
  fi
  as_user rm -f run-krv.round
  if [ "$dstatus" -ne 0 ] || [ "$served" != ok ]; then exit 1; fi
  # A round that went through: what was reported is over.
  if [ "$attention" -eq 0 ]; then as_user rm -f run-krv.incident; fi
  # The logs stay bounded, rotated under the station lock.
  as_user sh "$here/rotate-logs.sh" . || :
  if [ "$attention" -ne 0 ]; then exit 3; fi
  exit 0
}

case $step in
  fetch) fetch ;;
  serve) serve ;;
  deliver) deliver ;;
  round)
    # All three steps, each in a process of its own (a stopped step ends its
    # own process only); the server step as the station's user.
    lock_round
    KRV_ROUND_LOCKED=1
    export KRV_ROUND_LOCKED
    code=0
    sh "$self" fetch || code=$?
    if [ "$code" -eq 0 ]; then
      if [ "$privileged" -eq 1 ]; then
        as_user sh "$self" serve || code=$?
      else
        sh "$self" serve || code=$?
      fi
    fi
    dcode=0
    sh "$self" deliver || dcode=$?
    [ "$code" -ne 0 ] || code=$dcode
    exit "$code"
    ;;
esac
