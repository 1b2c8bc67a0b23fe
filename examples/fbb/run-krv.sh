#!/bin/sh
# run-krv.sh - one round of KRV-Server beside fbb, for cron:
#   1. krv-fbb export: the mail that fbb forwarded to the two callsigns,
#      into the server's input mail files (KRV.SV values 1 and 2);
#   2. krv-server: the Vacation server and the File server;
#   3. krv-fbb import: the replies and SYSOP.000 (KRV.SV value 4) to fbb.
# Every step hands its files on only once the next one has them on disk.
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

stop() {
  say "$*"
  say "stopped; nothing further was done and every file stays where it is."
  exit 1
}

cd "$KRV_STATION" || stop "cannot enter the station directory $KRV_STATION"
[ -f KRV.SV ] || stop "no KRV.SV in $KRV_STATION"

# One round at a time: a second one (cron firing while a slow round still
# waits for a lock) would run two servers on one station.
if command -v flock >/dev/null 2>&1; then
  exec 9>"run-krv.lock"
  flock -n 9 || stop "another round is still running in $KRV_STATION"
fi

if [ -e STOP.SV ]; then
  stop "STOP.SV exists: an earlier run of krv-server ended abnormally. Read the" \
    "console output of that run, LOG.SV and SYSOP.000 in the output directory," \
    "then remove $KRV_STATION/STOP.SV."
fi

# The Nth value line of KRV.SV: comment lines (";" in the first column) and
# empty lines are not counted, exactly as the server reads the file.
krv_value() {
  tr -d '\r' <KRV.SV | grep -v '^;' | grep -v '^$' | sed -n "$1p"
}
vacation_in=$(krv_value 1)
fileserver_in=$(krv_value 2)
output_dir=$(krv_value 4)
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
    *) stop "krv-fbb export $1 failed (exit code $status)." ;;
  esac
}

fetch "$FBB_VACATION_FWD" "$vacation_in"
fetch "$FBB_FILESERVER_FWD" "$fileserver_in"

status=0
"$KRV_SERVER" || status=$?
if [ "$status" -ne 0 ] || [ -e STOP.SV ]; then
  stop "krv-server ended with exit code $status. Its input files, the replies" \
    "and SYSOP.000 in $output_dir and STOP.SV stay in place; see" \
    "docs/running-beside-fbb.md (When a run fails)."
fi

status=0
"$KRV_FBB" -s "$KRV_STATION" import "$output_dir" "$FBB_MAIL_IN" || status=$?
case $status in
  0) ;;
  2) attention=1; say "$FBB_MAIL_IN or the station is busy; the replies wait in $output_dir for the next round." ;;
  3) attention=1 ;;
  *) stop "krv-fbb import failed (exit code $status)." ;;
esac

if [ "$attention" -ne 0 ]; then exit 3; fi
exit 0
