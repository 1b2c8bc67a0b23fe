#!/bin/sh
# The cost of D with held files: N File server messages (default 1,000)
# from as many senders, each "DA NEWS.TXT", the hold folder on, and a
# PROCESS.BAT that copies the file into the spool, so that every message
# runs the batch file once and holds one file. Shows the median time of
# REPS runs (default 7) and, with strace installed, the flushes of one run
# (syncfs and fdatasync, the batch file's processes included).
#   bench/held_d.sh [BUILD_DIR] [N]      (defaults: build-bench, 1000)
# With KRV_BASELINE=/path/to/krv-server (or several, separated by spaces)
# the same station is run by each too, alternating with this build, each
# run on a fresh copy of the station.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
n=${2:-1000}
reps=${REPS:-7}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKRV_BENCH=ON -DKRV_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target krv-server make_station run_timed >/dev/null
bin=$build/bin
export COMSPEC=/bin/sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A station of N "DA NEWS.TXT" messages with held files, in DIR.
station() {  # DIR
  "$bin/make_station" "$1" "$n" "$n" "$n" fileserver
  sed -i 's/^H\r$/DA NEWS.TXT\r/' "$1/fs.in"
  # The eighth value of KRV.SV: held files on.
  awk 'NR == 8 { printf "YES\r\n"; next } { print }' "$1/KRV.SV" >"$1/KRV.SV.new"
  mv "$1/KRV.SV.new" "$1/KRV.SV"
  printf 'The news of the day.\r\n' >"$1/files/NEWS.TXT"
  printf 'cp "$1" spool/\n' >"$1/PROCESS.BAT"
}

check() {  # DIR PROGRAM CODE
  [ "$3" = 0 ] || { echo "held_d.sh: $2 ended with $3" >&2; exit 1; }
  held=$(ls "$1/hold" | wc -l)
  [ "$held" = "$n" ] || { echo "held_d.sh: $2 held $held files, not $n" >&2; exit 1; }
}

run() {  # PROGRAM
  station "$work/s"
  out=$("$bin/run_timed" "$work/s" "$1" -N)
  check "$work/s" "$1" "${out##* }"
  echo "${out%% *}"
}

# "SYNCFS FDATASYNC" of one run of PROGRAM under strace -c -f.
flushes() {  # PROGRAM
  station "$work/t"
  (cd "$work/t" && strace -f -c -o "$work/strace" -e trace=syncfs,fdatasync,fsync "$1" -N \
    >/dev/null)
  check "$work/t" "$1" 0
  awk '$NF == "syncfs" { s = $4 } $NF == "fdatasync" { d = $4 } $NF == "fsync" { f = $4 }
       END { printf "%d syncfs, %d fdatasync, %d fsync", s, d, f }' "$work/strace"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$work/this"
i=0
while [ "$i" -lt "$reps" ]; do
  run "$bin/krv-server" >>"$work/this"
  k=0
  for base in ${KRV_BASELINE:-}; do
    run "$base" >>"$work/base$k"
    k=$((k + 1))
  done
  i=$((i + 1))
done
echo "N = $n messages \"DA NEWS.TXT\", held files on; medians of $reps runs"
echo "this build: $(median <"$work/this") s   ($(tr '\n' ' ' <"$work/this"))"
if command -v strace >/dev/null; then echo "            $(flushes "$bin/krv-server")"; fi
k=0
for base in ${KRV_BASELINE:-}; do
  echo "$base: $(median <"$work/base$k") s   ($(tr '\n' ' ' <"$work/base$k"))"
  if command -v strace >/dev/null; then echo "            $(flushes "$base")"; fi
  k=$((k + 1))
done
