#!/bin/sh
# The whole-run benchmark, and the micro benchmarks of register_bench.
#   bench/run.sh [BUILD_DIR] [N]      (defaults: build-bench, 20000)
# Builds a Release tree with -DKRV_BENCH=ON, then runs krv-server on
# generated stations, for each service on its own:
#   many: N messages from N senders, empty register (the register grows
#         to N records during the run);
#   one:  N messages from one sender, a one-record register;
# and, to show that memory stays flat, the same stations with N / 10.
# For each run: messages per second, peak resident size, the register's
# share (register_replay: the same ReadUser and WriteUser calls on the same
# register, timed on their own), and the ratio of the run's cost outside the
# register (run - register) to the floor (reply_floor: the same reply files
# written in a plain loop). Both are timed right after the run, on the same
# disk.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
n=${2:-20000}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKRV_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" \
  --target krv-server make_station reply_floor register_replay register_bench >/dev/null
bin=$(cd "$build/bin" && pwd)
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/krv-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')"
echo "station: $work ($(df -T "$work" | awk 'NR==2 {print $2}'))"
printf '%-6s %-10s %7s %8s %8s %8s %8s %8s %9s\n' station service messages 'run s' \
  'msgs/s' 'reg s' 'floor s' 'outside' 'peak KiB'

run() {  # NAME N SENDERS USERS SERVICE
  dir="$work/$1-$5-$2"
  "$bin/make_station" "$dir" "$2" "$3" "$4" "$5"
  start=$(date +%s.%N)
  (cd "$dir" && COMSPEC=/bin/sh /usr/bin/time -v -o "$work/time.txt" "$bin/krv-server" -N)
  end=$(date +%s.%N)
  rss=$(awk -F': ' '/Maximum resident/ {print $2}' "$work/time.txt")
  replies=$(ls "$dir/out" | wc -l)
  if [ "$replies" -ne "$2" ]; then
    echo "bench: $replies replies for $2 messages" >&2
    exit 1
  fi
  floor=$("$bin/reply_floor" "$dir/out" "$work/floor" | cut -d' ' -f1)
  reg=$("$bin/register_replay" "$work/replay" "$2" "$3" "$4")
  awk -v s="$1" -v v="$5" -v n="$2" -v a="$start" -v b="$end" -v f="$floor" -v g="$reg" \
    -v r="$rss" 'BEGIN { t = b - a; printf "%-6s %-10s %7d %8.3f %8.0f %8.3f %8.3f %7.2fx %9d\n",
                 s, v, n, t, n / t, g, f, (t - g) / f, r }'
  rm -rf "$dir" "$work/floor" "$work/replay"
}

for service in vacation fileserver; do
  run many "$n" "$n" 0 "$service"
  run one "$n" 1 1 "$service"
  run many "$((n / 10))" "$((n / 10))" 0 "$service"
  run one "$((n / 10))" 1 1 "$service"
done

echo
(cd "$work" && "$bin/register_bench" --benchmark_min_time=0.5)
