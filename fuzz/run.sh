#!/bin/sh
# Builds the fuzz targets with clang and runs each for SECONDS on a copy of
# its committed seed corpus (fuzz/corpus/<target>/).
#   fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
# Exits non-zero when a build fails or a target finds anything; the input
# that did it is left as BUILD_DIR/findings/<target>/crash-* (or leak-*,
# timeout-*), and can be replayed with BUILD_DIR/<target>_fuzz FILE.
set -eu

build=${1:?usage: fuzz/run.sh BUILD_DIR SECONDS [TARGET...]}
seconds=${2:?usage: fuzz/run.sh BUILD_DIR SECONDS [TARGET...]}
shift 2
here=$(cd "$(dirname "$0")" && pwd)
targets=${*:-"text_reader config header expand server_run ledger"}

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"

build=$(cd "$build" && pwd)
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
status=0
for target in $targets; do
  work="$build/corpus/$target"   # the seeds plus what this run adds
  findings="$build/findings/$target"
  mkdir -p "$work" "$findings"
  if [ -d "$here/corpus/$target" ]; then cp "$here/corpus/$target"/* "$work"/ 2>/dev/null || true; fi
  echo "=== $target: $seconds s"
  if ! (cd "$findings" && "$build/${target}_fuzz" -max_total_time="$seconds" -max_len=4096 \
        -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$work" \
        >"$build/$target.log" 2>&1); then
    echo "*** $target: finding; see $build/$target.log and $findings" >&2
    tail -n 40 "$build/$target.log" >&2
    status=1
  else
    grep -E '^(stat::number_of_executed_units|stat::new_units_added)' "$build/$target.log" || true
  fi
done
exit $status
