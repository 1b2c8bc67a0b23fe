#!/bin/sh
# End-to-end test with the real BBS: Debian's fbb (xfbbd) in a temporary
# tree, confined to loopback, and the station of examples/fbb beside it.
#
#   sh tests/fbb/fbb_e2e.sh [BUILD_DIR]      (default: build)
#
# A user's requests to the File server (H and W, a D of a file, and command
# lines that try to end the invoice early) and a personal message to the
# vacationing callsign go into the BBS through its import file; the BBS
# forwards them to its forward files; run-krv.sh exports, runs krv-server and
# imports; the replies are then read back from the BBS through its console,
# and the BBS must hold no message from anyone but the server.
# Installs fbb with apt-get when it is missing (as root); when it cannot be
# installed or confined, the test is skipped, never passed. The daemon is
# stopped by its pid and the tree removed whatever happens.
set -eu

build=${1:-build}
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$build" && pwd)
PATH=$PATH:/usr/sbin:/sbin
export PATH

started=$(date +%s)
tree=""
pid=""

elapsed() { echo $(($(date +%s) - started)); }

skip() {
  echo "fbb e2e: SKIPPED ($1)"
  echo "0 passed, 0 failed, 1 skipped"
  exit 0
}

fail() {
  echo "fbb e2e: FAILED after $(elapsed) s: $*"
  if [ -n "$tree" ]; then
    for log in run-krv.log console.log xfbbd.log; do
      [ -f "$tree/$log" ] || continue
      echo "--- $log (last lines)"
      tail -n 40 "$tree/$log"
    done
  fi
  echo "0 passed, 1 failed"
  exit 1
}

cleanup() {
  if [ -n "$pid" ]; then
    kill -TERM "$pid" 2>/dev/null || true
    (sleep 5 && kill -KILL "$pid" 2>/dev/null) &
    killer=$!
    wait "$pid" 2>/dev/null || true
    kill "$killer" 2>/dev/null || true
    # Programs the daemon started (its filters) are in its process group.
    kill -KILL -- "-$pid" 2>/dev/null || true
    pid=""
  fi
  if [ -n "$tree" ]; then rm -rf "$tree"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

for program in krv-server krv-fbb; do
  [ -x "$build/bin/$program" ] || fail "$build/bin/$program is missing; build first"
done

if ! command -v xfbbd >/dev/null 2>&1; then
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "fbb e2e: installing fbb"
    export DEBIAN_FRONTEND=noninteractive
    timeout 300 apt-get install -y fbb >/dev/null 2>&1 ||
      { timeout 300 apt-get update >/dev/null 2>&1 &&
        timeout 300 apt-get install -y fbb >/dev/null 2>&1; } || true
  fi
  command -v xfbbd >/dev/null 2>&1 || skip "fbb cannot be installed"
fi
for tool in unshare nsenter setsid ip xfbbC; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is missing"
done
# The daemon listens on every address: it may only run in a network
# namespace of its own.
unshare -n true 2>/dev/null || skip "xfbbd cannot be confined to loopback (unshare -n fails)"

# The tree. fbb writes forward file names in small letters, so the whole path
# is kept in small letters (mktemp would mix cases).
tree=/tmp/krv-fbb-e2e-$$-$(date +%s)
mkdir -m 700 "$tree" || { tree=""; fail "cannot create the test tree"; }
R=$tree/fbb
mkdir -p "$R/etc/lang" "$R/var/krv" "$R/server"
cp /etc/ax25/fbb/lang/english.* /etc/ax25/fbb/lang/francais.* "$R/etc/lang/"
for f in langue.sys protect.sys redist.sys reject.sys swapp.sys themes.sys cron.sys; do
  cp "/etc/ax25/fbb/$f" "$R/etc/"
done
(
  cd "$R/var"
  mkdir -p oldmail log sat wp docs fbbdos/yapp
  for n in 0 1 2 3 4 5 6 7 8 9; do mkdir -p "mail/mail$n" "binmail/mail$n"; done
)
cat >"$R/etc/fbb.conf" <<EOF
version = FBB7.0.11
callsign = JA1XYZ.#13.JPN.AS
ssid = 0
qraloc = PM95TQ
city = Tokyo
name = Test
sysop = JA1SOP
data = $R/var
config = $R/etc
messages = $R/var/mail
compressed = $R/var/binmail
fbbdos = *,*,$R/var/fbbdos,*,*,*,*,*
yapp = $R/var/fbbdos/yapp
docs = $R/var/docs
sdir = $R/server
import = $R/var/mail/mail.in
askinfo = NO
mask = 3744
EOF
cat >"$R/etc/port.sys" <<'EOF'
#Ports TNCs
 1      1
#Com Interface Address(Hex) Baud
 1   9         189C         0
#TNC NbCh Com MultCh Pacln Maxfr NbFwd MxBloc M/P-Fwd Mode  Freq
  0   0    0   0      0     0     0     0      00/01   ----  File-fwd.
  1   4    1   0      250   2     1     10     00/60   TUW   Telnet
EOF
{
  echo "01 JA1VAC"
  echo "02 JA1SRV"
  n=3
  while [ "$n" -le 80 ]; do
    printf '%02d \n' "$n"
    n=$((n + 1))
  done
} >"$R/etc/bbs.sys"
# The station's own forward blocks, pointed into the tree.
sed "s|/var/ax25/fbb/krv/|$R/var/krv/|" "$root/examples/fbb/forward.sys" >"$R/etc/forward.sys"
printf 'password\nJA1SOP 63 1023 testpass\n' >"$R/etc/passwd.sys"

station=$tree/station
mkdir -p "$station"
cp -R "$root/examples/fbb/." "$station/"
mkdir -p "$station/in" "$station/out" "$station/spool" "$station/hold"
cp "$root/examples/station/PROCESS.BAT" "$station/"
# The forging lines below are commands the server does not understand; the
# limit of the example (5 over the whole pass) would cut the last request.
sed '/^; 6\. Server Max Errors/,/^[0-9]/ s/^5\r\{0,1\}$/50/' "$root/examples/fbb/KRV.SV" >"$station/KRV.SV"
grep -qx '50' "$station/KRV.SV" || fail "cannot raise the error limit of the test station"
# A file of a file area that ends the message ("/AB" drops it) and then
# sends one from the sysop, were it mailed as it stands.
printf '/AB\r\nSP JA1QQQ < JA1SOP\r\nforged by a file\r\n/ab: more\r\n/EX\r\n' >"$station/files/FORGE.TXT"
# A password, so that the station check that starts each round finds
# nothing to tell the sysop.
sed -i 's/^NOT-SET\(\r*\)$/E2eSecret42\1/' "$station/KRV.SV"
# KRV.SV for the station alone, as the guide sets it up.
chmod 640 "$station/KRV.SV"

FBBCONF=$R/etc/fbb.conf
export FBBCONF
cd "$R"
# The first start creates the data files; it asks for each one and repeats
# the question forever when nothing answers.
yes Y | timeout 60 unshare -n xfbbd -i 2>&1 | head -c 100000 >"$tree/init.log" || true
[ -f "$R/var/dirmes.sys" ] || fail "the first start of xfbbd created no data files"

setsid unshare -n sh -c 'ip link set lo up; exec xfbbd' </dev/null >"$tree/xfbbd.log" 2>&1 &
pid=$!

# wait_for SECONDS WHAT COMMAND...: polls COMMAND every 2 s.
wait_for() {
  limit=$1
  what=$2
  shift 2
  waited=0
  until "$@"; do
    kill -0 "$pid" 2>/dev/null || fail "xfbbd ended while waiting for $what"
    [ "$waited" -lt "$limit" ] || fail "no $what within $limit s"
    sleep 2
    waited=$((waited + 2))
  done
  echo "fbb e2e: $what after $(elapsed) s"
}
wait_for 30 "daemon start" grep -q "xfbbd ready" "$tree/xfbbd.log"
[ "$(cat "/proc/$pid/comm" 2>/dev/null)" = xfbbd ] || fail "pid $pid is not xfbbd"

# The user's messages, put into place whole (the BBS may read at any time).
# The first request also tries to forge mail through its invoice: the echo
# of its third line has "/EX" at byte 80 ($h is the 17 bytes of the home BBS,
# $C nothing), where the BBS would end the invoice; it would then take the
# echo of the next line (79 bytes, its ":" a piece of its own) for a message
# from the sysop. The echo of the sixth line begins with "/EX". The second
# does the same with "/ab" at byte 80 and an echo that begins with "/AB"
# (the BBS drops the message there); the third asks by D for the file above.
mail_in=$R/var/mail/mail.in
forged="SP JA1QQQ < JA1SOP$(printf '%61s' '')"
printf '%s\r\n' \
  'SP JA1SRV < JA1ABC' 'Files please' 'H' 'W' '$h$h$h$hAAAAAAAAAAA/E$CX there' \
  "$forged" 'zz forged text' '/E$CX' '/EX' \
  'SP JA1SRV < JA1ABC' 'More files' '$h$h$h$hAAAAAAAAAAA/a$Cb there' "$forged" \
  'zz forged again' '/A$CB' "$forged" 'zz forged after AB' '/EX' \
  'SP JA1SRV < JA1ABC' 'A file' 'DA FORGE.TXT' '/EX' \
  'SP JA1VAC < JA1ABC' 'Meeting on Sunday' 'Are you coming?' '/EX' >"$R/var/mail/inject.tmp"
mv "$R/var/mail/inject.tmp" "$mail_in"

forwarded() { grep -q '^/EX' "$R/var/krv/ja1srv.txt" && grep -q '^/EX' "$R/var/krv/ja1vac.txt"; }
wait_for 140 "export to the forward files" forwarded 2>/dev/null

KRV_STATION=$station KRV_SERVER=$build/bin/krv-server KRV_FBB=$build/bin/krv-fbb \
  FBB_VACATION_FWD=$R/var/krv/ja1vac.txt FBB_FILESERVER_FWD=$R/var/krv/ja1srv.txt \
  FBB_MAIL_IN=$mail_in sh "$root/examples/fbb/run-krv.sh" >"$tree/run-krv.log" 2>&1 ||
  fail "run-krv.sh ended with exit code $?"
grep -q "message(s) of $R/var/krv/ja1srv.txt appended" "$tree/run-krv.log" ||
  fail "krv-fbb exported nothing from ja1srv.txt"
if [ -s "$R/var/krv/ja1srv.txt" ] || [ -s "$R/var/krv/ja1vac.txt" ]; then
  fail "the forward files were not emptied"
fi
[ -z "$(ls "$station/out")" ] || fail "replies were left in the output directory"
[ "$(grep -c "a blank was put before 2 piece(s)" "$tree/run-krv.log")" -eq 2 ] ||
  fail "krv-fbb did not make the two invoices' end and command lines harmless"
grep -q "7 file(s) of out/ handed to the BBS" "$tree/run-krv.log" ||
  fail "krv-fbb did not hand the 7 replies to the BBS"

imported() { [ ! -e "$mail_in" ]; }
wait_for 90 "import by the BBS" imported

# console COMMAND...: one session of the sysop's console, a few seconds per
# command (the client reads its commands from standard input).
console() {
  {
    sleep 3
    for command in "$@"; do
      echo "$command"
      sleep 2
    done
    echo B
    sleep 1
  } | timeout 90 nsenter -t "$pid" -n xfbbC -c -r -h 127.0.0.1 -i JA1SOP -w testpass 2>&1 |
    tr -d '\r' >>"$tree/console.log" || true
}
number_of() {  # the number of the message to JA1ABC with this subject
  grep -F " JA1ABC" "$tree/console.log" | grep -F "$1" | awk '{ print $1 }' | tail -n 1
}

: >"$tree/console.log"
console "LL 20"
vacation=$(number_of "Re: Meeting on Sunday")
help=$(number_of "Re: Files please (help)")
list=$(number_of "Re: Files please (files *)")
invoice=$(number_of "Re: Files please (results)")
invoice2=$(number_of "Re: More files (results)")
invoice3=$(number_of "Re: A file (results)")
file=$(number_of "File FORGE")
[ -n "$vacation" ] || fail "no vacation reply to JA1ABC in the BBS"
[ -n "$help" ] || fail "no help reply to JA1ABC in the BBS"
[ -n "$list" ] || fail "no directory list reply to JA1ABC in the BBS"
[ -n "$invoice" ] || fail "no invoice to JA1ABC in the BBS"
[ -n "$invoice2" ] || fail "no invoice of the second request in the BBS"
[ -n "$invoice3" ] || fail "no invoice of the D request in the BBS"
[ -n "$file" ] || fail "no reply with FORGE.TXT in the BBS"

: >"$tree/console.log"
# Two empty lines after each message answer the pager of a long one (an
# invoice with many results runs over two pages); at the prompt they do
# nothing.
console "R $vacation" "" "" "R $help" "" "" "R $list" "" "" "R $invoice" "" "" \
  "R $invoice2" "" "" "R $invoice3" "" ""
for text in \
  "End of message#: $vacation from JA1VAC to JA1ABC" \
  "End of message#: $help from JA1SRV to JA1ABC" \
  "End of message#: $list from JA1SRV to JA1ABC" \
  "End of message#: $invoice from JA1SRV to JA1ABC" \
  "End of message#: $invoice2 from JA1SRV to JA1ABC" \
  "End of message#: $invoice3 from JA1SRV to JA1ABC" \
  "thank you for your message of " "\"Meeting on Sunday\"" \
  "Commands of the File server JA1SRV" "A directory : Files" \
  "Results of your request to JA1SRV" "KRV-Server: automatic reply v"; do
  grep -qF "$text" "$tree/console.log" || fail "the replies in the BBS lack \"$text\""
done
# The forging text reached the user inside the invoices, and nothing else.
for text in "/EX there:" "zz forged text:" "/ab there:" "zz forged again:" "/AB:" \
  "zz forged after AB:"; do
  grep -qF "$text" "$tree/console.log" || fail "an invoice lacks its line \"$text\""
done

# The file arrives whole: the example PROCESS.BAT sent it encoded, and its
# lines decode to the very bytes of the file.
: >"$tree/console.log"
console "R $file" ""
grep -qF "End of message#: $file from JA1SRV to JA1ABC" "$tree/console.log" ||
  fail "the reply with FORGE.TXT cannot be read"
# (The pager's prompt may stand in front of a line.)
sed -n 's/^ENTER = continue.*-->//; s/^|//p' "$tree/console.log" | base64 -d >"$tree/forge.out" 2>/dev/null ||
  fail "the reply with FORGE.TXT does not decode"
cmp -s "$tree/forge.out" "$station/files/FORGE.TXT" ||
  fail "FORGE.TXT did not arrive whole"

: >"$tree/console.log"
console "LL 20"
# The message lines: number, status, size, To, From, date, title.
messages=$(grep -E '^[0-9]+ +[A-Z$]+ +[0-9]+ ' "$tree/console.log" || true)
if printf '%s\n' "$messages" | grep -qw -e JA1QQQ -e JA1SOP; then
  fail "the BBS holds a forged message: $messages"
fi
[ "$(printf '%s\n' "$messages" | awk '$4 == "JA1ABC"' | wc -l)" -eq 7 ] ||
  fail "the BBS holds other than the 7 replies to JA1ABC: $messages"
# No message from anyone but the user (the four requests) and the server.
others=$(printf '%s\n' "$messages" | awk '$5 != "JA1ABC" && $5 != "JA1SRV" && $5 != "JA1VAC"')
[ -z "$others" ] || fail "the BBS holds messages from others: $others"

echo "fbb e2e: replies read back from the BBS after $(elapsed) s"
echo "1 passed, 0 failed"
