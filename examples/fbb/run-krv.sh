#!/bin/sh
# run-krv.sh - one round of KRV-Server beside fbb, for the systemd timer or cron:
#   1. krv-fbb export: the mail that fbb forwarded to the two callsigns,
#      into the server's input mail files (KRV.SV values 1 and 2);
#   2. krv-server: the Vacation server and the File server;
#   3. krv-fbb import: the replies and SYSOP.000 (KRV.SV value 4) to fbb.
# Every step hands its files on only once the next one has them on disk.
# When the server ends abnormally, its failure report SYSOP.000 alone goes to
# fbb, so that it reaches the sysop's mailbox; the replies of that run and its
# input files stay for the stop-marker routine. The exit code and the cause
# of every round that stops go into run-krv.log in the station directory
# (beside the journal or cron's mail, which show the whole round).
# All three take the station lock KRV.LCK (krv-fbb through -s), so a server
# or krv-fbb started by hand on this station never interleaves with a step.
#
# Settings (environment variables, with the Debian defaults):
#   KRV_STATION         the station directory with KRV.SV (default: the
#                       directory of this script)
#   KRV_SERVER, KRV_FBB the programs (default: krv-server, krv-fbb in PATH)
#   FBB_VACATION_FWD    fbb's forward file of the Vacation server
#   FBB_FILESERVER_FWD  fbb's forward file of the File server
#   FBB_MAIL_IN         fbb's import file ("import =" of fbb.conf)
#   COMSPEC             the interpreter of PROCESS.BAT (default /bin/sh)
#
# Exit codes: 0 done; 1 stopped (STOP.SV, a failed step, another round still
# running), everything left in place; 3 done, but some mail was set aside
# (see the krv-fbb lines above) or a lock of fbb stayed busy.
set -eu

KRV_STATION=${KRV_STATION:-$(cd "$(dirname "$0")" && pwd)}
KRV_SERVER=${KRV_SERVER:-krv-server}
KRV_FBB=${KRV_FBB:-krv-fbb}
FBB_VACATION_FWD=${FBB_VACATION_FWD:-/var/ax25/fbb/krv/ja1vac.txt}
FBB_FILESERVER_FWD=${FBB_FILESERVER_FWD:-/var/ax25/fbb/krv/ja1srv.txt}
FBB_MAIL_IN=${FBB_MAIL_IN:-/var/ax25/fbb/mail/mail.in}
COMSPEC=${COMSPEC:-/bin/sh}
export COMSPEC

say() { printf 'run-krv: %s\n' "$*" >&2; }

# A line of the station's own log: with the time, so that the round it
# belongs to can be found in the journal.
in_station=0
log() {
  [ "$in_station" -eq 1 ] || return 0
  printf '%s %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$*" >>run-krv.log ||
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

# One round at a time: a second one (cron firing while a slow round still
# waits for a lock) would run two servers on one station.
if command -v flock >/dev/null 2>&1; then
  exec 9>"run-krv.lock"
  flock -n 9 || stop "another round is still running in $KRV_STATION"
fi

if [ -e STOP.SV ]; then
  stop "STOP.SV exists: an earlier run of krv-server ended abnormally. Its exit" \
    "code and cause are in run-krv.log and in the Cause: line at the end of LOG.SV;" \
    "its report SYSOP.000 went to the sysop's mailbox (run-krv.log says whether)." \
    "Follow the stop-marker routine, then remove $KRV_STATION/STOP.SV."
fi

# The Nth value line of KRV.SV: comment lines (";" in the first column) and
# empty lines are not counted, exactly as the server reads the file.
krv_value() {
  tr -d '\r' <KRV.SV | grep -v '^;' | grep -v '^$' | sed -n "$1p"
}
vacation_in=$(krv_value 1)
fileserver_in=$(krv_value 2)
output_value=$(krv_value 4)
output_dir=$output_value
if [ -z "$vacation_in" ] || [ -z "$fileserver_in" ]; then
  stop "KRV.SV names no input mail files"
fi
[ -n "$output_dir" ] || output_dir=.

attention=0

fetch() {  # fetch FORWARD_FILE INPUT_FILE
  status=0
  "$KRV_FBB" -s "$KRV_STATION" export "$1" "$2" || status=$?
  case $status in
    0) ;;
    2) attention=1; say "$1 or the station is busy; its mail waits for the next round." ;;
    3) attention=1 ;;
    *) log "krv-fbb export $1 failed (exit code $status)"
     stop "krv-fbb export $1 failed (exit code $status)." ;;
  esac
}

fetch "$FBB_VACATION_FWD" "$vacation_in"
fetch "$FBB_FILESERVER_FWD" "$fileserver_in"

# The server's standard error passes through to ours and is kept in
# run-krv.err, for the cause line of an abnormal end.
status=0
rm -f run-krv.status
{ { "$KRV_SERVER" || echo "$?" >run-krv.status; } 2>&1 1>&3 3>&- | tee run-krv.err >&2; } 3>&1 || :
if [ -s run-krv.status ]; then status=$(cat run-krv.status); fi
rm -f run-krv.status
if [ "$status" -ne 0 ] || [ -e STOP.SV ]; then
  # The report is where the server writes it: the output directory value is
  # a prefix of the name ("\" read as "/", empty for the station itself).
  out_prefix=$(printf '%s\n' "$output_value" | tr '\\' '/')
  report=${out_prefix}SYSOP.000
  cause=$(grep '^krv-server:' run-krv.err 2>/dev/null | tail -n 1)
  if [ -z "$cause" ] && [ -f "$report" ]; then
    cause=$(tr -d '\r' <"$report" | grep '^Cause:' | tail -n 1)
  fi
  log "krv-server ended with exit code $status: ${cause:-it printed no cause line}"
  handed="it wrote no SYSOP.000"
  if [ -f "$report" ]; then
    # The report alone goes to fbb, from a directory of its own beside it
    # (a dot name: the server never looks at it).
    aside=${out_prefix}.report
    mkdir -p "$aside" && mv -f "$report" "$aside/SYSOP.000" ||
      stop "krv-server ended with exit code $status; $report could not be moved aside" \
        "for the import, so it stays where it is."
    code=0
    "$KRV_FBB" -s "$KRV_STATION" import "$aside/" "$FBB_MAIL_IN" || code=$?
    if [ ! -e "$aside/SYSOP.000" ]; then
      handed="SYSOP.000 was handed to fbb"
    else
      mv -f "$aside/SYSOP.000" "$report" || :
      handed="SYSOP.000 could not be handed to fbb (krv-fbb exit code $code) and stays in place"
    fi
    rmdir "$aside" 2>/dev/null || :
  fi
  log "$handed"
  say "krv-server ended with exit code $status; $handed. Its input files," \
    "the replies in $output_dir and STOP.SV stay in place: see run-krv.log and" \
    "docs/running-beside-fbb.md (When a round stops)."
  say "stopped; nothing else was imported."
  exit 1
fi

status=0
"$KRV_FBB" -s "$KRV_STATION" import "$output_dir" "$FBB_MAIL_IN" || status=$?
case $status in
  0) ;;
  2) attention=1; say "$FBB_MAIL_IN or the station is busy; the replies wait in $output_dir for the next round." ;;
  3) attention=1 ;;
  *) log "krv-fbb import failed (exit code $status)"
     stop "krv-fbb import failed (exit code $status)." ;;
esac

if [ "$attention" -ne 0 ]; then exit 3; fi
exit 0
