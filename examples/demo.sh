#!/bin/sh
# The demo: runs KRV-Server on a fresh copy of the example station.
#   sh examples/demo.sh BUILD_DIR     (what `make demo` does)
# The station is copied to BUILD_DIR/demo-station first, so the copy in the
# repository is never consumed and the demo can be run any number of times.
set -eu

build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
server="$build/bin/krv-server"
station="$build/demo-station"

if [ ! -x "$server" ]; then
  echo "demo: $server is missing; build first (make demo does)" >&2
  exit 1
fi

rm -rf "$station"
mkdir -p "$station"
cp -R "$root/examples/station/." "$station/"
# The demo's mail: the example station itself comes without any.
cp "$root/examples/demo/vacation.in" "$root/examples/demo/fileserv.in" "$station/"
mkdir -p "$station/out" "$station/spool" "$station/hold"
cd "$station"
# The command interpreter that PROCESS.BAT and the "!" command run under.
COMSPEC=/bin/sh
export COMSPEC

messages() {  # the number of messages in an input mail file, 0 when missing
  if [ -f "$1" ]; then grep -c '^/EX' "$1" || true; else echo 0; fi
}

run() {
  echo "--- krv-server $*"
  status=0
  "$server" "$@" || status=$?
  echo "--- exit code $status"
  if [ "$status" -ne 0 ]; then
    echo "demo: the run ended abnormally; see $station" >&2
    exit "$status"
  fi
}

replies() {  # one line per reply file: its addressee and its subject
  found=0
  for reply in out/*; do
    [ -f "$reply" ] || continue
    found=1
    # The first two lines: the BBS's send line ("SP CALL @ BBS < FROM") and
    # the subject.
    tr -d '\r' < "$reply" |
      awk -v name="$reply" 'NR == 1 { to = $2 } NR == 2 { printf "  %s  to %-7s %s\n", name, to, $0; exit }'
  done
  [ "$found" -eq 1 ] || echo "  (none)"
}

# The first reply each template made, whole. LOG.SV names the template of
# every reply it lists ("      LIST.SV -> out\server.007").
one_of_each_kind() {
  [ -f LOG.SV ] || return 0
  tr -d '\r' < LOG.SV | awk '$2 == "->" && !seen[$1]++ { print $1, $3 }' |
    while read -r template reply; do
      reply=$(printf '%s\n' "$reply" | tr '\\' '/')
      [ -f "$reply" ] || continue
      echo "--- $reply, made from $template:"
      tr -d '\r' < "$reply" | sed 's/^/  /'
      echo
    done
}

echo "=== Station: $station"
echo "Messages waiting: vacation.in $(messages vacation.in), fileserv.in $(messages fileserv.in)"
echo
echo "=== First run"
run
echo
echo "Reply files in out/:"
replies
echo
echo "=== One reply of each kind"
one_of_each_kind
echo "Activity log (LOG.SV):"
tr -d '\r' < LOG.SV | sed 's/^/  /'
echo
echo "=== The user register"
run -L
echo
echo "=== Second run: the input files were handled and deleted, nothing to answer"
run
echo
echo "Reply files are unchanged: $(ls out | wc -l | tr -d ' ') file(s) in out/."
