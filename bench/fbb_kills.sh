#!/bin/sh
# krv-fbb killed at many random points: runs the end-to-end test
# KrvFbbKilled (tests/krv_fbb_kill_test.cpp) with ROUNDS killed rounds, each
# an export and an import of 300 messages killed (SIGKILL) at a random
# instant of the time a whole move takes, on the same directories, with the
# server and the BBS taking their files in between. Prints how the moves
# ended (killed, or done before the kill; how many a later move completed)
# and fails when any message moved twice or not at all, or a lock, journal
# or temporary file stayed.
#   bench/fbb_kills.sh [BUILD_DIR] [ROUNDS]      (defaults: build, 250)
set -eu
build=${1:-build}
rounds=${2:-250}
test=$build/tests/krv_fbb_kill_test
[ -x "$test" ] || { echo "fbb_kills: $test is missing; run make first" >&2; exit 1; }
KRV_FBB_KILLS=$rounds "$test" --gtest_brief=1
