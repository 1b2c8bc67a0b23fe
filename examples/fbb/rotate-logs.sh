#!/bin/sh
# rotate-logs.sh - keeps a station's logs bounded: LOG.SV and run-krv.log.
#
#   rotate-logs.sh [STATION]      (default: the current directory)
#
# A log larger than KRV_LOG_MAX bytes (default 1048576) becomes LOG.SV.1.gz
# (run-krv.log.1.gz), the older ones move up by one, and those beyond
# KRV_LOG_KEEP generations (default 5) are deleted. Everything happens while
# this script holds the station lock KRV.LCK, the one a server run holds from
# start to end and run-krv.sh holds for each line it writes: it waits for a
# running round (at most KRV_LOG_WAIT seconds, default 600), and no line is
# ever written while a log is being moved, so none is lost or split. The
# next run starts a fresh log. run-krv.sh calls it at the end of every round.
#
# Exit codes: 0 done (or nothing to do); 1 the station or a log could not be
# handled; 2 the lock stayed busy for the whole wait (nothing was moved).
set -eu

station=${1:-.}
max=${KRV_LOG_MAX:-1048576}
keep=${KRV_LOG_KEEP:-5}
wait=${KRV_LOG_WAIT:-600}

say() { printf 'rotate-logs: %s\n' "$*" >&2; }

case $max$keep$wait in *[!0-9]*) say "KRV_LOG_MAX, KRV_LOG_KEEP and KRV_LOG_WAIT are numbers"; exit 1 ;; esac
[ "$keep" -ge 1 ] || keep=1
cd "$station" || { say "cannot enter $station"; exit 1; }

# The lock: the file is opened without being truncated or replaced, as the
# server opens it.
# A missing one is made the owner's alone, as the programs make it.
[ -e KRV.LCK ] || (umask 077 && : >>KRV.LCK)
exec 8>>KRV.LCK || { say "cannot open $station/KRV.LCK"; exit 1; }
flock -w "$wait" 8 || { say "the station lock stayed busy for $wait s; nothing was rotated"; exit 2; }

rotate() {  # rotate LOG
  [ -f "$1" ] && [ ! -L "$1" ] || return 0
  size=$(wc -c <"$1")
  [ "$size" -gt "$max" ] || return 0
  rm -f "$1.$keep.gz"
  n=$keep
  while [ "$n" -gt 1 ]; do
    prev=$((n - 1))
    [ ! -f "$1.$prev.gz" ] || mv -f "$1.$prev.gz" "$1.$n.gz"
    n=$prev
  done
  # Compressed to a temporary name first: a full disk leaves the log whole.
  gzip -9 -c "$1" >"$1.1.gz.tmp" && mv -f "$1.1.gz.tmp" "$1.1.gz" && rm -f "$1" || {
    rm -f "$1.1.gz.tmp"
    say "cannot rotate $station/$1; it stays as it is"
    return 1
  }
  say "$1: $size bytes rotated into $1.1.gz"
}

status=0
rotate LOG.SV || status=1
rotate run-krv.log || status=1
exit $status
