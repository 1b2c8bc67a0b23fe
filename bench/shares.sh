#!/bin/sh
# The cost of the day's shares: N File server messages (default 10,000)
# from as many senders, each "S 1" of a held file of its own, so that every
# message sends a file and counts it in LEDGER.SV; the same station run with
# the shares on (the defaults, 64 KiB a sender and 1 MiB the station, which
# the 27-byte files never reach) and off (both 0). Every message makes the
# same replies either way: what differs is the share's test of each file.
#   bench/shares.sh [BUILD_DIR] [N]      (defaults: build-bench, 10000)
# REPS runs of each (default 7), alternating, each on a fresh copy of the
# station; the medians are shown. With KRV_BASELINE=/path/to/krv-server
# (a build without the ledger) the same station is run by it too.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
n=${2:-10000}
reps=${REPS:-7}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKRV_BENCH=ON -DKRV_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target krv-server make_station run_timed >/dev/null
bin=$build/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One timed run: "SECONDS PEAK_KIB EXIT_CODE" of PROGRAM on a fresh station.
run() {  # LIMITS PROGRAM
  "$bin/make_station" --held --limits="$1" "$work/s" "$n" "$n" "$n" fileserver
  out=$("$bin/run_timed" "$work/s" "$2" -N)
  code=${out##* }
  [ "$code" = 0 ] || { echo "shares.sh: $2 ended with $code" >&2; exit 1; }
  sent=$(ls "$work/s/out" | wc -l)
  [ "$sent" = "$n" ] || { echo "shares.sh: $sent replies, not $n" >&2; exit 1; }
  echo "${out%% *}"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$work/on"; : >"$work/off"; : >"$work/base"
i=0
while [ "$i" -lt "$reps" ]; do
  run 65536,1048576 "$bin/krv-server" >>"$work/on"
  run 0,0 "$bin/krv-server" >>"$work/off"
  if [ -n "${KRV_BASELINE:-}" ]; then run 0,0 "$KRV_BASELINE" >>"$work/base"; fi
  i=$((i + 1))
done
on=$(median <"$work/on")
off=$(median <"$work/off")
echo "N = $n File server messages, each sending a held file; medians of $reps runs"
echo "shares on:  $on s   ($(tr '\n' ' ' <"$work/on"))"
echo "shares off: $off s   ($(tr '\n' ' ' <"$work/off"))"
awk -v a="$on" -v b="$off" 'BEGIN { printf "on / off:   %.3f (%+.1f %%)\n", a / b, (a / b - 1) * 100 }'
if [ -n "${KRV_BASELINE:-}" ]; then
  base=$(median <"$work/base")
  echo "baseline:   $base s   ($(tr '\n' ' ' <"$work/base"))"
  awk -v a="$on" -v b="$base" 'BEGIN { printf "on / baseline: %.3f (%+.1f %%)\n", a / b, (a / b - 1) * 100 }'
fi
