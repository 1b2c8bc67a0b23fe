#!/bin/sh
# The whole-run benchmarks, and the micro benchmarks of register_bench.
#   bench/run.sh [BUILD_DIR] [N]      (defaults: build-bench, 20000)
# Builds a Release tree with -DKRV_BENCH=ON, then runs the parts named in
# PARTS (default "scale classic micro"; also "profile"):
#
# scale    The scaling table: N messages against registers of M users, for
#          N in BENCH_N and M in BENCH_M, once with known senders (min(N, M)
#          users spread evenly over the register) and once with new ones
#          (N senders not in it, so the register grows by N records). Each
#          run is set beside the floor (reply_floor: the same reply files
#          written in a plain loop) on the same disk right after it, beside
#          the safe floor (reply_floor --safe: the same files with the run's
#          durability: inputs and register read once, unnamed files linked
#          into place, the changed records written once, one syncfs, the
#          inputs deleted), and,
#          in the peer columns, beside the mail system's vacation program
#          answering the same personal messages, one process per message.
#            SCALE=quick   N = 1,000                 (the default)
#            SCALE=medium  N = 1,000 and 10,000
#            SCALE=full    N = 1,000, 10,000 and 40,000 (one output
#                          directory holds no more than about 42,700
#                          replies: past them the run ends with EEXIST)
#            BENCH_N="..." BENCH_M="..." KINDS="known new"   set the lists
#            REPS=3        runs of each cell, each on a fresh copy of its
#                          station beside its own floors: the medians are
#                          shown (the peak size: the largest)
#            SERVICE=vacation|fileserver|both  (default vacation)
#            LOG=yes|no    the activity log  (default no)
#            PEER=0        leave the peer out; PEER_MAX caps its messages
#                          per N (default 2000: one process per message)
# compare  With KRV_BASELINE=/path/to/other/krv-server, every station of the
#          scaling table is run by both binaries and the output trees are
#          compared byte for byte (replies, USER.SV, LOG.SV with the time
#          stamp of its start lines blanked, everything else in the
#          station but the journal KRV.JNL); any difference fails the script. SERVICE defaults to
#          both and LOG to yes here, so that every output is compared.
# classic  The older runs, N (second argument) messages per service:
#          many: N messages from N senders, empty register;
#          one:  N messages from one sender, a one-record register;
#          and the same with N / 10 to show that memory stays flat. For
#          each: the register's share (register_replay: the same ReadUser
#          and WriteUser calls, timed on their own) and the ratio of the
#          run's cost outside the register to the floor.
# listing  Whole runs of one message of 1 and of 100 W listings of a
#          10,000-file area (also by KRV_BASELINE when set).
# micro    register_bench, index_bench and listing_bench (Google Benchmark).
# goals    scale (SCALE=full unless set), listing and micro: every goal.
# profile  System calls per reply: krv-server under strace on PROFILE_N
#          (default 1000) messages against PROFILE_M (default 1000) users,
#          each service and both kinds of sender, counted by call and by
#          the file they touch.
#
# Installs with apt-get what is missing and needed: time, vacation, strace.
# The peer needs a private mount namespace (unshare -m, as root): its
# mailer is the fixed /usr/sbin/sendmail, which the namespace replaces by
# mail_stub, writing each reply to a file; nothing is mailed.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
n=${2:-20000}
parts=${PARTS:-scale classic micro}
# "goals": every measure of the speed goals in one command, the scaling
# table at SCALE=full unless SCALE says otherwise.
case " $parts " in *" goals "*) parts="$parts scale listing micro"; SCALE=${SCALE:-full} ;; esac
baseline=${KRV_BASELINE:-}
case ${SCALE:-quick} in
  quick) scale_n=1000 ;;
  medium) scale_n="1000 10000" ;;
  full) scale_n="1000 10000 40000" ;;
  *) echo "bench: SCALE is quick, medium or full" >&2; exit 2 ;;
esac
scale_n=${BENCH_N:-$scale_n}
scale_m=${BENCH_M:-1000 100000 1000000}
kinds=${KINDS:-known new}
if [ -n "$baseline" ]; then
  service=${SERVICE:-both}
  log=${LOG:-yes}
  baseline=$(cd "$(dirname "$baseline")" && pwd)/$(basename "$baseline")
  [ -x "$baseline" ] || { echo "bench: $baseline is not a program" >&2; exit 2; }
else
  service=${SERVICE:-vacation}
  log=${LOG:-no}
fi
reps=${REPS:-3}
[ -z "$baseline" ] || reps=${REPS:-1}
peer=${PEER:-1}
peer_max=${PEER_MAX:-2000}
profile_n=${PROFILE_N:-1000}
profile_m=${PROFILE_M:-1000}

has() { case " $parts " in *" $1 "*) return 0 ;; esac; return 1; }
need() {  # PROGRAM PACKAGE
  command -v "$1" >/dev/null 2>&1 && return 0
  echo "bench: installing $2" >&2
  apt-get install -y "$2" >/dev/null 2>&1 ||
    { apt-get update >/dev/null 2>&1 && apt-get install -y "$2" >/dev/null 2>&1; } ||
    { echo "bench: cannot install $2" >&2; return 1; }
}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKRV_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target krv-server make_station \
  reply_floor register_replay register_bench index_bench listing_bench mail_stub run_timed >/dev/null
bin=$(cd "$build/bin" && pwd)
[ -x /usr/bin/time ] || need time time
[ -x /usr/bin/time ] || exit 1

work=$(mktemp -d "${TMPDIR:-/tmp}/krv-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')"
echo "station: $work ($(df -T "$work" | awk 'NR==2 {print $2}'))"

# Runs BINARY -N in station DIR, timed from its start to its end by
# run_timed (no shell or timing tool in the time); sets secs, rss (KiB) and
# code.
timed() {  # DIR BINARY
  # shellcheck disable=SC2046
  set -- $(COMSPEC=/bin/sh "$bin/run_timed" "$1" "$2" -N)
  secs=${1:-0} rss=${2:-0} code=${3:-1}
}

# The middle one of the numbers given (the lower middle of an even count).
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

replies() { find "$1/out" -type f -name 'server.*' | wc -l; }

# The senders of one kind for N messages and M users: make_station flags and S.
senders() {  # N M KIND
  if [ "$3" = known ] && [ "$2" -gt 0 ]; then
    s=$(($1 < $2 ? $1 : $2))
    sender_flags="--first=0 --step=$(($2 / s))"
  else
    s=$1
    sender_flags="--first=$2 --step=1"
  fi
}

# The peer: the vacation program on min(N, PEER_MAX) of the same messages,
# one process per message; prints its messages per second, or "-".
peer_rate() {  # N
  k=$(($1 < peer_max ? $1 : peer_max))
  dir="$work/peer"
  rm -rf "$dir"
  mkdir -p "$dir/replies"
  "$bin/make_station" --peer="$dir/mail" "$dir/station" "$k" "$k" 0 vacation
  printf 'From: KRV@JA1XYZ\nSubject: Re: $SUBJECT\n\n%s\n%s\n' \
    'The operator of KRV is away and will read your message after returning.' \
    'KRV-Server: automatic reply' >"$dir/msg"
  login=$(id -un)
  KRV_PEER_OUT="$dir/replies" unshare -m sh -c '
    mount -t tmpfs tmpfs /usr/sbin && cp "$1" /usr/sbin/sendmail || exit 1
    start=$(date +%s.%N)
    for f in "$2"/mail/*; do
      vacation -j -r 0 -f "$2/db" -m "$2/msg" "$3" <"$f" || exit 1
    done
    end=$(date +%s.%N)
    echo "$start $end" >"$2/took"' sh "$bin/mail_stub" "$dir" "$login" >&2 || return 1
  got=$(ls "$dir/replies" | wc -l)
  [ "$got" -eq "$k" ] || { echo "bench: vacation wrote $got replies for $k messages" >&2; return 1; }
  awk -v k="$k" '{ printf "%.0f", k / ($2 - $1) }' "$dir/took"
  rm -rf "$dir"
}

# The output tree of a station, its log's start-line time stamps blanked;
# the journal KRV.JNL, which a server before the journal does not keep, is
# left out (its records hold the run's own bookkeeping, not output).
normalise() {  # DIR
  rm -f "$1/KRV.JNL"
  if [ -f "$1/LOG.SV" ]; then
    sed 's#^KRV-Server running at ..../../.. ..:..:..:#KRV-Server running at YYYY/MM/DD hh:mm:ss:#' \
      "$1/LOG.SV" >"$1/LOG.SV.cmp" && mv "$1/LOG.SV.cmp" "$1/LOG.SV"
  fi
}

compare_failed=""

scale_cell() {  # N M KIND PEER_RATE
  senders "$1" "$2" "$3"
  dir="$work/scale-$1-$2-$3"
  flags=$sender_flags
  [ "$log" = yes ] && flags="$flags --log"
  # shellcheck disable=SC2086
  "$bin/make_station" $flags "$dir.new" "$1" "$s" "$2" "$service"
  [ -z "$baseline" ] || cp -a "$dir.new" "$dir.base"
  messages=$1
  [ "$service" = both ] && messages=$(($1 * 2))
  runs="" floors="" safes="" run_rss=0
  rep=0
  while [ "$rep" -lt "$reps" ]; do
    rep=$((rep + 1))
    rm -rf "$dir"
    cp -a "$dir.new" "$dir"
    # The safe floor's own inputs, copies of the run's.
    rm -rf "$work/safe-in"
    mkdir -p "$work/safe-in"
    for f in vac.in fs.in; do [ ! -f "$dir/$f" ] || cp "$dir/$f" "$work/safe-in/$f"; done
    # The station's own files on disk first: the run flushes its file
    # system before it deletes an input file, and should not be charged
    # with writing out the register that make_station has just laid down.
    sync -f "$dir"
    timed "$dir" "$bin/krv-server"
    got=$(replies "$dir")
    if [ "$code" -ne 0 ] || [ "$got" -ne "$messages" ]; then
      echo "bench: exit code $code, $got replies for $messages messages" >&2
      exit 1
    fi
    runs="$runs $secs"
    [ "$rss" -le "$run_rss" ] || run_rss=$rss
    floors="$floors $("$bin/reply_floor" "$dir/out" "$work/floor" | cut -d' ' -f1)"
    rm -rf "$work/floor"
    # The safe floor: the run's durability (unnamed files linked into
    # place, each changed record written once, one syncfs, the inputs
    # deleted), on a copy of the register as the run left it, everything
    # on disk first.
    cp "$dir/USER.SV" "$work/safe-reg"
    sync -f "$work/safe-reg"
    # shellcheck disable=SC2046
    safes="$safes $("$bin/reply_floor" --safe "$dir/out" "$work/safe-out" "$work/safe-reg" "$s" \
      $(find "$work/safe-in" -type f | sort) | cut -d' ' -f1)"
    rm -rf "$work/safe-out" "$work/safe-reg" "$work/safe-in"
  done
  # shellcheck disable=SC2086
  run_secs=$(median $runs) floor=$(median $floors) safe=$(median $safes)
  extra=""
  if [ -n "$baseline" ]; then
    timed "$dir.base" "$baseline"
    normalise "$dir"
    normalise "$dir.base"
    if [ "$code" -eq 0 ] && diff -r "$dir" "$dir.base" >"$work/diff.txt" 2>&1; then
      same=same
    else
      same=DIFFERENT
      compare_failed="$compare_failed $1/$2/$3"
      echo "bench: outputs differ for N=$1 M=$2 $3 (baseline exit code $code):" >&2
      head -20 "$work/diff.txt" >&2
    fi
    extra=$(awk -v m="$messages" -v t="$run_secs" -v b="$secs" -v x="$same" \
      'BEGIN { printf " %9.0f %7.2fx %s", m / b, b / t, x }')
  fi
  awk -v n="$1" -v u="$2" -v k="$3" -v m="$messages" -v t="$run_secs" -v f="$floor" \
    -v g="$safe" -v r="$run_rss" -v p="$4" -v x="$extra" 'BEGIN {
      peer = p == "-" ? "        -        -" : sprintf("%9.0f %7.1fx", p, (m / t) / p)
      printf "%7d %8d %-5s %9.0f %9.0f %7.2fx %9.0f %7.2fx %8.1f %s%s\n",
             n, u, k, m / t, m / f, t / f, m / g, t / g, r / 1024, peer, x }'
  rm -rf "$dir" "$dir.new" "$dir.base"
}

if has scale || [ -n "$baseline" ]; then
  echo
  echo "scaling table: service $service, log $log$([ -n "$baseline" ] && echo ", baseline $baseline")"
  if [ "$peer" = 1 ] && { ! need vacation vacation || ! unshare -m true 2>/dev/null; }; then
    echo "bench: the peer needs the vacation program and unshare -m (root); left out" >&2
    peer=0
  fi
  printf '%7s %8s %-5s %9s %9s %8s %9s %8s %8s %9s %8s%s\n' messages users kind 'msgs/s' 'floor/s' \
    'x floor' 'safe/s' 'x safe' 'peak MiB' 'peer/s' 'x peer' \
    "$([ -n "$baseline" ] && printf ' %9s %8s %s' 'base/s' 'speed-up' 'outputs')"
  for count in $scale_n; do
    rate=-
    if [ "$peer" = 1 ] && [ "$service" = vacation ]; then rate=$(peer_rate "$count") || rate=-; fi
    for users in $scale_m; do
      for kind in $kinds; do scale_cell "$count" "$users" "$kind" "$rate"; done
    done
  done
  echo "(peer: the vacation program on min(N, $peer_max) of the same messages, one process each)"
  if [ -n "$compare_failed" ]; then
    echo "bench: outputs differ from the baseline for N/M/kind:$compare_failed" >&2
    exit 1
  fi
fi

classic() {  # NAME N SENDERS USERS SERVICE
  dir="$work/$1-$5-$2"
  "$bin/make_station" "$dir" "$2" "$3" "$4" "$5"
  timed "$dir" "$bin/krv-server"
  got=$(replies "$dir")
  if [ "$got" -ne "$2" ]; then
    echo "bench: $got replies for $2 messages" >&2
    exit 1
  fi
  floor=$("$bin/reply_floor" "$dir/out" "$work/floor" | cut -d' ' -f1)
  reg=$("$bin/register_replay" "$work/replay" "$2" "$3" "$4")
  awk -v s="$1" -v v="$5" -v n="$2" -v t="$secs" -v f="$floor" -v g="$reg" \
    -v r="$rss" 'BEGIN { printf "%-6s %-10s %7d %8.3f %8.0f %8.3f %8.3f %7.2fx %9d\n",
                 s, v, n, t, n / t, g, f, (t - g) / f, r }'
  rm -rf "$dir" "$work/floor" "$work/replay"
}

if has classic; then
  echo
  printf '%-6s %-10s %7s %8s %8s %8s %8s %8s %9s\n' station service messages 'run s' \
    'msgs/s' 'reg s' 'floor s' 'outside' 'peak KiB'
  for service in vacation fileserver; do
    classic many "$n" "$n" 0 "$service"
    classic one "$n" 1 1 "$service"
    classic many "$((n / 10))" "$((n / 10))" 0 "$service"
    classic one "$((n / 10))" 1 1 "$service"
  done
fi

if has profile; then
  need strace strace
  echo
  echo "system calls per reply: $profile_n messages, $profile_m users (strace -f -y)"
  for service in vacation fileserver; do
    for kind in known new; do
      senders "$profile_n" "$profile_m" "$kind"
      dir="$work/profile"
      # shellcheck disable=SC2086
      "$bin/make_station" $sender_flags "$dir" "$profile_n" "$s" "$profile_m" "$service"
      (cd "$dir" && COMSPEC=/bin/sh strace -f -y -qq -o "$work/trace" "$bin/krv-server" -N)
      got=$(replies "$dir")
      echo "$service, $kind senders: $got replies"
      # Each call by the file it touches: the path strace shows for the
      # descriptor it returns or takes, else its quoted path; calls that
      # touch no file are counted too (sync: once per run).
      awk -v r="$got" '
        { sub(/^[0-9]+ +/, ""); gsub(/AT_FDCWD<[^>]*>/, "AT_FDCWD")
          call = $0; sub(/\(.*/, "", call)
          what = "(no file)"
          if (match($0, /= [0-9]+<[^>]*>$/)) what = substr($0, RSTART, RLENGTH)
          else if (match($0, /<[^>]*>/)) what = substr($0, RSTART, RLENGTH)
          else if (call ~ /stat|open|rename|unlink|link|access|mkdir/ && match($0, /"[^"]*"/)) what = substr($0, RSTART, RLENGTH)
          sub(/^(= [0-9]+)?[<"]/, "", what); sub(/[>"]$/, "", what)
          if (what ~ /\/out\/|^out\//) what = "reply files (out/)"
          else if (what ~ /(VACATION|HELP|INVOICE|LIST|INFO|FILE)\.SV$/) what = "templates"
          else if (what ~ /USER\.SV$/) what = "register USER.SV"
          else if (what ~ /(vac|fs)\.in$/) what = "input mail file"
          else if (what ~ /^(LOG|KRV|STOP)\.SV$|\/(LOG|KRV|STOP)\.SV$/) what = "KRV.SV, LOG.SV, STOP.SV"
          else if (what ~ /\/out$|^out\/?$/) what = "output directory"
          else if (what ~ /^\/(lib|usr|etc)\//) what = "loader, libraries, zone"
          else if (what != "(no file)") what = "other"
          if (call == "sync" || call == "syncfs" || call == "fsync" || call == "fdatasync")
            what = "flushes (whole run)"
          all++; count[what "\t" call]++ }
        END { printf "  %-26s %.2f\n", "all calls per reply", all / r
              for (k in count) {
                split(k, p, "\t")
                if (p[1] ~ /^flushes/) printf "  %-26s %s %d\n", p[1], p[2], count[k]
                else if (count[k] * 100 >= r) printf "  %-26s %-12s %6.2f\n", p[1], p[2], count[k] / r
                else rest += count[k] }
              printf "  %-26s %d\n", "once-per-run calls", rest }' \
        "$work/trace" | sort
      rm -rf "$dir" "$work/trace"
    done
  done
fi

# A whole run of the File server on one message of K W commands against
# an area of 10,000 files: the first lists everything, the others a narrower
# mask; the fastest of 3 runs. Prints the run's seconds.
listing_run() {  # BINARY K
  dir="$work/listing"
  rm -rf "$dir"
  "$bin/make_station" "$dir" 1 1 0 fileserver
  seq -f "$dir/files/F%05g.TXT" 1 10000 | xargs touch
  {
    printf 'Date: 260101\r\nMessage-ID: 1@JA1XYZ\r\nX-msgtype: P\r\nFrom: JA1AAA@JA1XYZ.#13.JPN.AS\r\n'
    printf 'To: KRV@JA1XYZ\r\nSubject: listings\r\n\r\nWA\r\n'
    i=1
    while [ "$i" -lt "$2" ]; do printf 'WA F%03d*.*\r\n' $((i % 100)); i=$((i + 1)); done
    printf '/EX\r\n'
  } >"$dir/fs.in.keep"
  best=""
  for _ in 1 2 3; do
    rm -rf "$dir/out" && mkdir "$dir/out" && rm -f "$dir/USER.SV"
    cp "$dir/fs.in.keep" "$dir/fs.in"
    sync -f "$dir"
    timed "$dir" "$1"
    [ "$code" -eq 0 ] || { echo "bench: listing run ended with $code" >&2; exit 1; }
    best=$(awk -v a="$best" -v b="$secs" 'BEGIN { print (a == "" || b < a) ? b : a }')
  done
  rm -rf "$dir"
  echo "$best"
}

if has listing; then
  echo
  echo "W listings, whole runs (one message, an area of 10,000 files; fastest of 3)"
  printf '%-10s %10s %12s %10s\n' binary '1 W, s' '100 W, s' '100 / 1'
  for b in "$bin/krv-server" $baseline; do
    one=$(listing_run "$b" 1)
    many=$(listing_run "$b" 100)
    awk -v n="$([ "$b" = "$bin/krv-server" ] && echo this || echo baseline)" -v a="$one" \
      -v c="$many" 'BEGIN { printf "%-10s %10.3f %12.3f %9.2fx\n", n, a, c, c / a }'
  done
fi

if has micro; then
  echo
  (cd "$work" && "$bin/register_bench" --benchmark_min_time=0.5)
  echo
  (cd "$work" && "$bin/index_bench" --benchmark_min_time=0.5)
  echo
  (cd "$work" && "$bin/listing_bench" --benchmark_min_time=0.5)
fi
