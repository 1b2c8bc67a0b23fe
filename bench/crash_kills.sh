#!/bin/sh
# krv-server killed at many random points: runs the end-to-end test
# CrashTest (tests/crash_test.cpp) in JOBS processes at once, each on
# stations of its own with a seed of its own, until at least KILLS runs
# were killed (SIGKILL at a random instant of the time a whole run takes,
# up to three kills before the last, whole run of a station). Prints each
# process's "crash kills:" line and the sum: kill points, messages answered
# twice (duplicates) and messages lost (losses) over replies, invoices, held
# copies, register counts and log lines. Fails when any station differs.
#   bench/crash_kills.sh [BUILD_DIR] [KILLS] [JOBS]   (defaults: build, 500, 8)
set -eu
build=${1:-build}
kills=${2:-500}
jobs=${3:-8}
test=$build/tests/crash_test
[ -x "$test" ] || { echo "crash_kills: $test is missing; run make first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# About two kill points land in each killed station: the trials per process
# of one round.
trials=$(((kills + 2 * jobs - 1) / (2 * jobs)))
total=0 dups=0 losses=0 failed=0 round=0
while [ "$total" -lt "$kills" ]; do
  round=$((round + 1))
  i=0
  while [ "$i" -lt "$jobs" ]; do
    i=$((i + 1))
    seed=$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')
    seed=$((seed % 2147483647))
    KRV_CRASH_TRIALS=$trials KRV_CRASH_SEED=$seed "$test" --gtest_brief=1 \
      >"$work/$round.$i" 2>&1 &
  done
  wait || true
  for f in "$work"/$round.*; do
    line=$(grep '^crash kills:' "$f" || true)
    if [ -z "$line" ] || grep -q FAILED "$f"; then
      failed=$((failed + 1))
      cat "$f"
    fi
    [ -n "$line" ] || continue
    echo "$line"
    set -- $line
    total=$((total + $3))
    dups=$((dups + $(echo "$line" | sed 's/.*duplicates \([0-9]*\).*/\1/')))
    losses=$((losses + $(echo "$line" | sed 's/.*losses \([0-9]*\).*/\1/')))
  done
done
echo "crash_kills: $total kill points, $dups duplicates, $losses losses, $failed failed processes"
[ "$failed" -eq 0 ] && [ "$dups" -eq 0 ] && [ "$losses" -eq 0 ]
