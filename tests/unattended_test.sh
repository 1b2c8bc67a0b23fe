#!/bin/sh
# The unattended station beside fbb: examples/fbb/run-krv.sh with the real
# krv-server and krv-fbb, round after round, on stations with the ordinary
# mistakes; the log rotation against a running round; and, as root, the
# rounds as the unprivileged user the unit runs them as.
#   sh tests/unattended_test.sh BIN_DIR
set -eu

bin=$(cd "${1:?usage: unattended_test.sh BIN_DIR}" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
mounted=
unmount() { [ -z "$mounted" ] || umount "$mounted" 2>/dev/null || :; mounted=; }
trap 'unmount; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
failures=0
fail() { printf 'FAILED: %s\n' "$*" >&2; failures=$((failures + 1)); }
cr() { tr -d '\r' <"$1"; }
count() { grep -c -- "$1" "$2" 2>/dev/null || :; }

# new_station NAME: a station from examples/fbb with PROCESS.BAT, and fbb's
# files beside it; sets S, F and the job's environment.
new_station() {
  T=$work/$1
  S=$T/station
  F=$T/fbb
  mkdir -p "$T" "$F"
  cp -R "$src/examples/fbb" "$S"
  cp "$src/examples/station/PROCESS.BAT" "$S/"
  mkdir -p "$S/in" "$S/out" "$S/spool" "$S/hold"
  export KRV_STATION="$S" KRV_SERVER="$bin/krv-server" KRV_FBB="$bin/krv-fbb"
  export FBB_VACATION_FWD="$F/ja1vac.txt" FBB_FILESERVER_FWD="$F/ja1srv.txt" FBB_MAIL_IN="$F/mail.in"
  unset KRV_USER || :
}
# request N COMMAND...: a message to the File server in fbb's forward file.
request() {
  n=$1
  shift
  {
    printf 'SP JA1SRV @ JA1SRV < JA1ABC $%s_JA1XYZ\r\nREQ\r\n' "$n"
    printf 'R:261220/0217Z @:JA1XYZ.#13.JPN.AS #:%s [Tokyo] $:%s_JA1XYZ\r\n\r\n' "$n" "$n"
    printf 'From: JA1ABC@JA1XYZ.#13.JPN.AS\r\nTo  : JA1SRV@JA1SRV\r\n\r\n'
    for line in "$@"; do printf '%s\r\n' "$line"; done
    printf '/EX\r\n'
  } >>"$F/ja1srv.txt"
}
# set_value LINE_TEXT NEW: replaces a line of KRV.SV (CR LF kept).
set_line() { sed -i "s#^$1\(\r*\)\$#$2\1#" "$S/KRV.SV"; }
round() {
  code=0
  sh "${job:-$S/run-krv.sh}" "$@" >"$T/round.txt" 2>&1 || code=$?
}
sysop_mails() { count '^SP SYSOP' "$F/mail.in"; }

# --- Ordinary mistakes: the round is refused (errors) or runs (warnings),
# the sysop hears once over several rounds, the summary line is written.
mistake() {  # mistake NAME EXPECTED_CODE TEXT_IN_REPORT EDIT...
  name=$1 want=$2 text=$3
  shift 3
  new_station "$name"
  "$@"
  for i in 1 2 3; do
    request "10$i" H "DA README.TXT"
    round
    [ "$code" -eq "$want" ] || fail "$name: round $i ended with $code, not $want: $(cat "$T/round.txt")"
  done
  [ "$(sysop_mails)" -eq 1 ] || fail "$name: $(sysop_mails) reports to SYSOP over three rounds, not 1"
  cr "$F/mail.in" | grep -qF -- "$text" || fail "$name: the report lacks '$text': $(cr "$F/mail.in")"
  # Every line within fbb's 79-byte piece, the CR counted.
  long=$(awk 'length($0) > 79' "$F/mail.in")
  [ -z "$long" ] || fail "$name: lines longer than fbb's 79-byte piece: $long"
  if [ "$want" -eq 0 ]; then
    [ "$(count '^SP JA1ABC' "$F/mail.in")" -eq 9 ] || fail "$name: not every reply reached fbb"
    [ "$(count 'round: messages in 1, replies out 3, files mailed 1, bytes to fbb ' "$S/run-krv.log")" -eq 3 ] ||
      fail "$name: no summary line per round: $(cat "$S/run-krv.log")"
  else
    [ "$(count '^SP JA1ABC' "$F/mail.in")" -eq 0 ] || fail "$name: a reply went out"
    [ -s "$S/in/fileserv.in" ] || fail "$name: the request was not kept"
    [ "$(ls "$S/out")" = "" ] || fail "$name: the refused round wrote replies"
    ! ls "$S" | grep -q '^outserver' || fail "$name: replies in the station folder"
  fi
}
no_separator() { set_line 'out/' 'out'; }
no_area_end() { sed -i '/^#13.JPN.AS\r*$/{n;d}' "$S/KRV.SV"; }
no_directory() { rm -rf "$S/files"; }
mistake no-separator 1 'output directory "out" does not end' no_separator
mistake no-area-end 1 'error: ' no_area_end
mistake no-directory 1 'files/' no_directory
mistake warnings-only 0 'The station check warns' true

# Once the mistake is put right, the rounds go on, and a new incident is
# reported again.
new_station fixed
no_separator
request 1 H
round
set_line 'out' 'out/'
round
[ "$code" -eq 0 ] || fail "fixed: the round after the fix ended with $code"
[ "$(count '^SP JA1ABC' "$F/mail.in")" -eq 2 ] || fail "fixed: the kept request was not answered"
! grep -q 'station check found errors' "$S/run-krv.incident" 2>/dev/null ||
  fail "fixed: the incident stays recorded after a good round"
[ "$(count 'Resolved, no longer so: The station check found errors' "$F/mail.in")" -eq 1 ] ||
  fail "fixed: the end of the incident was not told once: $(cr "$F/mail.in")"
no_separator
round
[ "$(sysop_mails)" -eq 3 ] || fail "fixed: the same mistake made anew was not reported ($(sysop_mails))"

# A failed run without SYSOP.000 (no output directory): the job's own report
# names it, once; the next rounds stop at STOP.SV.
# The output directory goes after the check (a file system unmounted).
new_station no-output
printf '#!/bin/sh\n[ "$1" = --check ] || rmdir out\nexec "%s" "$@"\n' "$bin/krv-server" >"$T/server"
chmod +x "$T/server"
KRV_SERVER=$T/server
request 1 H
round
round
[ "$code" -eq 1 ] || fail "no-output: ended with $code"
[ -e "$S/STOP.SV" ] || fail "no-output: no STOP.SV"
[ "$(sysop_mails)" -ge 1 ] || fail "no-output: no report reached fbb: $(cat "$T/round.txt")"
[ "$(count 'wrote no SYSOP.000' "$F/mail.in")" -eq 1 ] || fail "no-output: the report is not there once: $(cr "$F/mail.in")"
grep -q 'round refused: STOP.SV exists' "$S/run-krv.log" || fail "no-output: the refused round left no log line"

# A run by hand that ends abnormally (a wrong option) stops the station: the
# sysop hears once over the rounds that stop at STOP.SV, with its cause and
# what to do, and its report goes too; the rounds go on once it is removed.
new_station by-hand
(cd "$S" && "$bin/krv-server" --bogus >/dev/null 2>&1) || :
[ -e "$S/STOP.SV" ] || fail "by hand: a wrong option left no STOP.SV"
request 1 H
for i in 1 2 3; do round; done
[ "$code" -eq 1 ] || fail "by hand: the stopped round ended with $code"
[ "$(count '^The station is stopped' "$F/mail.in")" -eq 1 ] ||
  fail "by hand: not one mail about the stop: $(cr "$F/mail.in")"
[ "$(count 'rm .*STOP.SV' "$F/mail.in")" -eq 1 ] || fail "by hand: the mail does not say what to do"
grep -q 'round refused: STOP.SV exists (an earlier run ended abnormally): Cause: ' "$S/run-krv.log" ||
  fail "by hand: run-krv.log does not name the stop's cause: $(cat "$S/run-krv.log")"
# A day later it is told once more, and not again that day.
KRV_TEST_CLOCK_SHIFT=90000 round
KRV_TEST_CLOCK_SHIFT=91000 round
[ "$(count '^Reminder, still so since' "$F/mail.in")" -eq 1 ] ||
  fail "by hand: not one reminder after a day: $(cr "$F/mail.in")"
rm "$S/STOP.SV"
round
[ "$(count '^Resolved, no longer so: The station is stopped' "$F/mail.in")" -eq 1 ] ||
  fail "by hand: the end of the stop was not told once: $(cr "$F/mail.in")"
round
[ "$(count '^Resolved, no longer so' "$F/mail.in")" -eq 1 ] || fail "by hand: resolved told twice"
[ "$code" -eq 0 ] || fail "by hand: the round after the stop ended with $code: $(cat "$T/round.txt")"
[ "$(count '^SP JA1ABC' "$F/mail.in")" -ge 1 ] || fail "by hand: the waiting request was not answered"

# Without a station the job does nothing (it never takes its own folder).
code=0
env -u KRV_STATION sh "$src/examples/fbb/run-krv.sh" >"$T/nostation.txt" 2>&1 || code=$?
[ "$code" -eq 1 ] && grep -q 'KRV_STATION is not set' "$T/nostation.txt" ||
  fail "no station: ended with $code: $(cat "$T/nostation.txt")"

# A read-only KRV.SV: the report lands in the station folder; it is handed
# over from there.
if [ "$(id -u)" -ne 0 ]; then
  new_station read-only
  chmod a-w "$S/KRV.SV"
  request 1 H
  round
  [ "$(count '^\*\*\*Errorcode=' "$F/mail.in")" -eq 1 ] || fail "read-only: the server's report did not reach fbb: $(cat "$T/round.txt")"
  [ ! -e "$S/SYSOP.000" ] || fail "read-only: SYSOP.000 stays in the station"
fi

# A held-back reply (krv-fbb exit code 3): reported once while it lasts.
new_station set-aside
printf 'SP JA1ABC @ JA1XYZ < JA1SRV\r\nhalf\r\n' >"$S/out/server.900"
for i in 1 2 3; do round; done
[ "$code" -eq 3 ] || fail "set-aside: ended with $code"
[ "$(sysop_mails)" -eq 1 ] || fail "set-aside: $(sysop_mails) reports, not 1"
[ "$(count 'server.900 is held back' "$F/mail.in")" -eq 1 ] || fail "set-aside: the report does not name it"

# A failing PROCESS.BAT run: what it wrote to standard error reaches the sysop.
new_station batch
printf 'echo "PROCESS.BAT: cannot read $1" >&2\nexit 1\n' >"$S/PROCESS.BAT"
request 1 "DA README.TXT"
round
[ "$code" -eq 0 ] || fail "batch: ended with $code"
[ "$(count 'PROCESS.BAT: cannot read' "$F/mail.in")" -eq 1 ] || fail "batch: its error did not reach the sysop"

# --- Incidents, one row each: the station is broken the way a sysop meets
# it, and over the rounds the sysop hears of it once when it starts (TEXT),
# once more a day later, and once when it is over (after FIX); run-krv.log
# names it (LOGTEXT), and no line of the mail is longer than fbb's piece.
countf() { grep -cF -- "$1" "$2" 2>/dev/null || :; }
# A station the check has nothing to warn of: a password, KRV.SV its own.
quiet_station() {
  new_station "$1"
  sed -i 's/^NOT-SET\(\r*\)$/Secret42\1/' "$S/KRV.SV"
  chmod 600 "$S/KRV.SV"
}
# incident_rounds NAME TEXT LOGTEXT FIX [SHIFT]: the station is broken; SHIFT
# is the clock of the rounds after the fix (a day more for an incident that
# is over only after a quiet day).
incident_rounds() {
  name=$1 text=$2 logtext=$3 fix=$4
  for i in 1 2; do
    request "2$i" H
    [ -z "${KRV_BBS_USER:-}" ] || chown "$KRV_BBS_USER:" "$F/ja1srv.txt"
    round
  done
  [ "$(countf "$text" "$F/mail.in")" -eq 1 ] ||
    fail "$name: not one mail when it started ($(countf "$text" "$F/mail.in")): $(cr "$F/mail.in" 2>/dev/null) $(cat "$T/round.txt")"
  KRV_TEST_CLOCK_SHIFT=90000 round
  KRV_TEST_CLOCK_SHIFT=91000 round
  [ "$(count '^Reminder, still so since' "$F/mail.in")" -eq 1 ] ||
    fail "$name: not one reminder after a day: $(cr "$F/mail.in")"
  "$fix"
  KRV_TEST_CLOCK_SHIFT=${5:-92000} round
  KRV_TEST_CLOCK_SHIFT=$((${5:-92000} + 1000)) round
  [ "$(count '^Resolved, no longer so' "$F/mail.in")" -eq 1 ] ||
    fail "$name: the end was not told once: $(cr "$F/mail.in") $(cat "$T/round.txt")"
  cat "$S/run-krv.log" "$F/run-krv.log" 2>/dev/null | grep -qF -- "$logtext" ||
    fail "$name: run-krv.log does not name '$logtext': $(cat "$S/run-krv.log" "$F/run-krv.log" 2>/dev/null)"
  ! cat "$S/run-krv.log" "$F/run-krv.log" 2>/dev/null | grep -q 'exit code 255' ||
    fail "$name: run-krv.log blames an unseen end"
  # (The round's own mails; the server's report is its own text.)
  long=$(awk '/^SP /{ m = 1; next } m == 1 { t = $0; m = 0 } t ~ /station needs you/ && length($0) > 79' "$F/mail.in")
  [ -z "$long" ] || fail "$name: lines longer than fbb's 79-byte piece: $long"
}

# A spool that is the hold directory, a file area or the output directory:
# the station check refuses every round until it is put right.
set_spool() { sed -i "/^; 3\. Spool/{n;s#^[^\r]*#$1#}" "$S/KRV.SV"; }
spool_back() { set_spool spool/; }
for spool in hold/ files/ out/; do
  quiet_station "spool-$(echo "$spool" | tr -d /)"
  set_spool "$spool"
  incident_rounds "spool $spool" 'The station check found errors' 'the round did not start: ' spool_back
  [ "$(count '^SP JA1ABC' "$F/mail.in")" -ge 4 ] || fail "spool $spool: the waiting requests were not answered after the fix"
done

# A stale lock of fbb's forward file: every round waits for it and ends 3;
# it is named in run-krv.log and mailed once while it lasts.
export KRV_FBB_WAIT=1
quiet_station stale-lock
printf 'fbb 4711\n' >"$F/ja1srv.lck"
lock_gone() { rm -f "$F/ja1srv.lck"; }
incident_rounds "stale lock" "fbb's lock file" "fbb's lock $F/ja1srv.lck stayed" lock_gone
[ "$(count '^SP JA1ABC' "$F/mail.in")" -ge 4 ] || fail "stale lock: the waiting requests were not answered after it went"
# The import file's lock: the report cannot go while it lasts; the system
# journal hears it every round, and the mail goes in the first round after.
quiet_station stale-mail-lock
printf 'fbb 4711\n' >"$F/mail.lck"
for i in 1 2; do
  request "3$i" H
  round
  [ "$code" -eq 3 ] || fail "stale mail.lck: round $i ended with $code"
  grep -q 'could not be handed to fbb' "$T/round.txt" && grep -qF "$F/mail.lck" "$T/round.txt" ||
    fail "stale mail.lck: round $i did not tell the journal: $(cat "$T/round.txt")"
done
[ ! -e "$F/mail.in" ] || fail "stale mail.lck: something went into the locked import file"
rm "$F/mail.lck"
round
round
[ "$(sysop_mails)" -eq 1 ] && [ "$(count "^fbb's lock file" "$F/mail.in")" -eq 1 ] &&
  [ "$(count '^Resolved, no longer so' "$F/mail.in")" -eq 1 ] ||
  fail "stale mail.lck: not one report once the lock went: $(cr "$F/mail.in" 2>/dev/null)"
grep -qF "fbb's lock $F/mail.lck stayed" "$F/run-krv.log" "$S/run-krv.log" 2>/dev/null ||
  fail "stale mail.lck: run-krv.log does not name it"
[ "$(count '^SP JA1ABC' "$F/mail.in")" -ge 4 ] || fail "stale mail.lck: the replies did not follow"
unset KRV_FBB_WAIT

# A message the server set aside beside its input file (one that ended two
# runs in a row at the same place): an incident while the file is there.
# (The reject file is planted as the server leaves it.)
quiet_station poison
printf '; set aside: this message ended two runs in a row at the same place\r\nFrom: JA1ABC@JA1XYZ\r\n\r\nW\r\n/EX\r\n' \
  >"$S/in/fileserv.in.rej"
poison_gone() { rm "$S/in/fileserv.in.rej"; }
incident_rounds poison 'Mail was set aside' 'in/fileserv.in.rej' poison_gone

# One message of 60,000 W lines: at most the cap of replies reach fbb, the
# next message is answered once, and the sysop hears of it once a day.
quiet_station flood
i=0
while [ "$i" -lt 60000 ]; do echo W; i=$((i + 1)); done >"$T/w.txt"
# shellcheck disable=SC2046
request 500 $(cat "$T/w.txt")
request 501 H
round
[ "$code" -eq 0 ] || fail "flood: the round ended with $code: $(tail -n 5 "$T/round.txt")"
replies=$(count '^SP JA1ABC' "$F/mail.in")
[ "$replies" -le 253 ] && [ "$replies" -ge 3 ] || fail "flood: $replies replies reached fbb"
[ "$(countf 'Too many replies' "$F/mail.in")" -eq 1 ] || fail "flood: no one notice of the limit"
[ "$(countf '(help)' "$F/mail.in")" -eq 1 ] || fail "flood: the next message was not answered once"
[ "$(countf 'Messages reached the reply limit' "$F/mail.in")" -eq 1 ] || fail "flood: the sysop was not told once"
round
[ "$(countf 'Messages reached the reply limit' "$F/mail.in")" -eq 1 ] || fail "flood: told again in the next round"
# A day later another one: a reminder; a quiet day after that: resolved.
request 502 $(head -n 300 "$T/w.txt")
KRV_TEST_CLOCK_SHIFT=90000 round
[ "$(count '^Reminder, still so since' "$F/mail.in")" -eq 1 ] || fail "flood: not one reminder: $(cr "$F/mail.in" | grep -v '^SP JA1ABC')"
KRV_TEST_CLOCK_SHIFT=100000 round
[ "$(count '^Resolved, no longer so' "$F/mail.in")" -eq 0 ] || fail "flood: resolved before a quiet day"
KRV_TEST_CLOCK_SHIFT=180000 round
[ "$(count '^Resolved, no longer so: Messages reached the reply limit' "$F/mail.in")" -eq 1 ] ||
  fail "flood: the end was not told once"
grep -q 'messages stopped at the reply limit in this run: 1' "$S/run-krv.log" || fail "flood: run-krv.log does not name it"

# A folder search that fails (a link loop, ELOOP, where a file area was at
# the check) ends the run with its cause: the server's report goes once,
# the stop is reminded a day later and resolved once the sysop has looked.
quiet_station search-error
printf '#!/bin/sh\n[ "$1" = --check ] || [ ! -e "%s" ] || { rm -rf files; ln -s files files; }\nexec "%s" "$@"\n' \
  "$T/break" "$bin/krv-server" >"$T/server"
chmod +x "$T/server"
KRV_SERVER=$T/server
: >"$T/break"
cp -R "$S/files" "$T/files"
search_fixed() { rm -f "$T/break" "$S/files" "$S/STOP.SV"; cp -R "$T/files" "$S/files"; }
request 1 "DA README.TXT"
incident_rounds "search error" 'Too many levels of symbolic links' 'Too many levels of symbolic links' search_fixed
KRV_SERVER=$bin/krv-server

# Refused one-time codes: told once a round at most with their count, not
# once a code; reminded while they go on, resolved after a quiet day.
quiet_station otp
printf 'HOTP JA1ABC - 3132333435363738393031323334353637383930\n' >"$S/KRV.OTP"
chmod 600 "$S/KRV.OTP"
request 601 "! ls 000000" "! ls 111111"
request 602 "! ls 222222"
round
round
request 603 "! ls 333333"
round
[ "$(count '^One-time codes were refused: ' "$F/mail.in")" -eq 1 ] ||
  fail "otp: not one mail for the refused codes: $(cr "$F/mail.in" | grep -v '^SP JA1ABC')"
cr "$F/mail.in" | grep -q '^    OTP refused: JA1ABC .* wrong' || fail "otp: the mail does not show the refusals"
grep -q 'one-time codes refused in this run: [1-9]' "$S/run-krv.log" || fail "otp: run-krv.log does not name them"
request 604 "! ls 444444"
KRV_TEST_CLOCK_SHIFT=90000 round
KRV_TEST_CLOCK_SHIFT=91000 round
[ "$(cr "$F/mail.in" | grep -A1 '^Reminder, still so since' | grep -c '^One-time codes were refused: 1 ')" -eq 1 ] ||
  fail "otp: not one reminder with the round's count: $(cr "$F/mail.in" | grep -v '^SP JA1ABC')"
KRV_TEST_CLOCK_SHIFT=180000 round
[ "$(count '^Resolved, no longer so: One-time codes were refused' "$F/mail.in")" -eq 1 ] ||
  fail "otp: the end was not told once after a quiet day"
! grep -q '[0-9]\{6\}' "$S/run-krv.log" || fail "otp: a code in run-krv.log"

# A full station disk (a small file system of its own; the BBS side's
# folder elsewhere): told as such, from the BBS side, never as an unseen
# end; the stop it caused reaches the sysop once there is room again.
quiet_station full-disk
mv "$S" "$T/station.orig"
mkdir "$S"
if mount -t tmpfs -o size=2m tmpfs "$S" 2>/dev/null; then
  mounted=$S
  cp -R "$T/station.orig/." "$S/"
  export KRV_BBS_DIR="$F"
  printf '#!/bin/sh\n[ "$1" = --check ] || [ ! -e "%s" ] || dd if=/dev/zero of=FILL bs=64k 2>/dev/null\nexec "%s" "$@"\n' \
    "$T/fill" "$bin/krv-server" >"$T/server"
  chmod +x "$T/server"
  KRV_SERVER=$T/server
  : >"$T/fill"
  room_again() { rm -f "$T/fill" "$S/FILL"; }
  incident_rounds "full disk" "The station's disk is full (" "the station's disk is full (" room_again
  if [ -e "$S/STOP.SV" ]; then
    [ "$(count '^The station is stopped' "$F/mail.in")" -eq 1 ] ||
      fail "full disk: the stop did not reach the sysop once there was room: $(cr "$F/mail.in")"
    cr "$F/mail.in" | tr -d '\n' | tr -s ' ' | grep -qF "Cause: exit code 28: the station's disk is full" ||
      fail "full disk: the stop's mail does not name the full disk: $(cr "$F/mail.in")"
  fi
  KRV_SERVER=$bin/krv-server
  unset KRV_BBS_DIR
  unmount
else
  echo "unattended_test: SKIPPED the full disk (mount -t tmpfs is refused here)"
fi

# --- A round that hangs is ended the way the unit's start time limit ends
# it: SIGTERM to every process of the serve step. The server ends with its
# report, which the deliver step still hands to fbb, and the next round stops.
new_station hung
printf ': >spool/.hung\nsleep 30\n' >"$S/PROCESS.BAT"
sed -i 's/^NOT-SET\(\r*\)$/Secret42\1/' "$S/KRV.SV"
request 1 "DA README.TXT"
round fetch
# A session of its own, whose number (its leader's) the step writes first.
setsid -w sh -c 'echo $$ >"$1"; exec sh "$2" serve' sh "$T/serve.pid" "$S/run-krv.sh" >"$T/serve.txt" 2>&1 &
serve_pid=$!
i=0
until [ -e "$S/spool/.hung" ] || [ $i -ge 100 ]; do sleep 0.1; i=$((i + 1)); done
kill -TERM "-$(cat "$T/serve.pid")"
wait "$serve_pid" || :
round deliver
[ "$code" -eq 1 ] || fail "hung: deliver ended with $code"
[ -e "$S/STOP.SV" ] || fail "hung: no STOP.SV"
[ "$(count 'interrupted by SIGTERM' "$F/mail.in")" -eq 1 ] ||
  fail "hung: the report did not reach fbb: $(cat "$T/serve.txt") $(cat "$T/round.txt")"
grep -q 'interrupted by SIGTERM' "$S/run-krv.log" || fail "hung: the cause is not in run-krv.log"

# --- Rotation while a round runs: a run held in PROCESS.BAT keeps the
# station lock; the rotation waits for it, and every line of every run is in
# the log or its generations, whole.
new_station rotation
cat >"$S/PROCESS.BAT" <<'EOF'
: >spool/.started
while [ ! -e spool/.go ]; do sleep 0.1; done
rm -f spool/.started spool/.go
EOF
for i in $(seq 1 400); do printf 'KRV-Server running at 2026/01/01 00:00:%03d:\r\n' "$i"; done >"$S/LOG.SV"
request 1 "DA README.TXT"
round fetch
sh "$S/run-krv.sh" serve >"$T/serve.txt" 2>&1 &
serve_pid=$!
i=0
while [ ! -e "$S/spool/.started" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
KRV_LOG_MAX=100 sh "$S/rotate-logs.sh" "$S" 2>"$T/rotate.txt" &
rotate_pid=$!
sleep 1
[ -e "$S/LOG.SV.1.gz" ] && fail "rotation: the log was rotated while the run held the lock"
: >"$S/spool/.go"
wait "$serve_pid" || fail "rotation: the serve step failed: $(cat "$T/serve.txt")"
wait "$rotate_pid" || fail "rotation: rotate-logs.sh failed: $(cat "$T/rotate.txt")"
round deliver
{ gzip -dc "$S"/LOG.SV.*.gz; [ ! -f "$S/LOG.SV" ] || cat "$S/LOG.SV"; } | tr -d '\r' >"$T/all.txt"
[ "$(count '^KRV-Server running at 2026/01/01' "$T/all.txt")" -eq 400 ] || fail "rotation: old lines lost"
[ "$(count '^KRV-Server running at ' "$T/all.txt")" -eq 401 ] || fail "rotation: the round's start line lost"
grep -q '^    \[DA README.TXT\]$' "$T/all.txt" || fail "rotation: the round's lines are not whole: $(tail -n 5 "$T/all.txt")"
# Generations are bounded.
for i in 1 2 3 4 5 6 7; do
  printf '%0200d\n' 0 >>"$S/LOG.SV"
  KRV_LOG_MAX=100 KRV_LOG_KEEP=3 sh "$S/rotate-logs.sh" "$S" 2>/dev/null
done
[ "$(ls "$S" | grep -c '^LOG\.SV\.[0-9]*\.gz$')" -eq 3 ] || fail "rotation: not 3 generations: $(ls "$S")"

# --- As root: the rounds with no root in them, the way the units run them:
# fetch and deliver as the BBS side's user, which owns fbb's folder and is
# a member of the station's group; serve as the station's user.
if [ "$(id -u)" -eq 0 ]; then
  user=krvtest$$
  bbs=krvbbst$$
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin -G "$user" "$bbs"
  trap 'unmount; userdel "$bbs" 2>/dev/null || :; userdel "$user" 2>/dev/null || :; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
  # The programs where those users may run them (a build tree may be private).
  mkdir -p "$work/bin"
  cp "$bin/krv-server" "$bin/krv-fbb" "$work/bin/"
  chmod 755 "$work" "$work/bin"
  # two_users NAME: a station of the station's user and fbb's folder of the
  # BBS side's user, laid out as the guide says.
  two_users() {
    new_station "$1"
    chmod 755 "$T"
    export KRV_USER="$user" KRV_BBS_USER="$bbs" KRV_BBS_DIR="$F"
    KRV_SERVER=$work/bin/krv-server
    KRV_FBB=$work/bin/krv-fbb
    sed -i 's/^NOT-SET\(\r*\)$/Secret42\1/' "$S/KRV.SV"
    : >"$S/KRV.LCK"
    chown -R "$user:$user" "$S"
    chmod 750 "$S"
    chmod 2770 "$S/in" "$S/out"
    chmod 640 "$S/KRV.SV" "$S/KRV.LCK"
    chown -R "$bbs:$bbs" "$F"
    chmod 750 "$F"
  }
  # Files the round may leave of another owner than the station's: the input
  # mail files the BBS side's user wrote there; never one of root.
  foreign() { find "$S" ! -user "$user" ! \( -user "$bbs" -path "$S/in/*.in" \); }

  two_users asuser
  sed -i '1i whoami >spool/BATCHUSR.TXT' "$S/PROCESS.BAT"
  request 1 "DA README.TXT" "! whoami_>ranas.txt;_touch_$F/owned;_touch_/etc/krvowned Secret42"
  chown "$bbs:" "$F/ja1srv.txt"
  round
  [ "$code" -eq 0 ] || fail "as users: the round ended with $code: $(cat "$T/round.txt")"
  [ "$(cat "$S/ranas.txt" 2>/dev/null)" = "$user" ] || fail "as users: ! did not run as $user"
  cr "$F/mail.in" | grep -qx "$user" || fail "as users: PROCESS.BAT did not run as $user"
  [ ! -e "$F/owned" ] && [ ! -e /etc/krvowned ] || fail "as users: ! wrote outside the station"
  rm -f /etc/krvowned
  [ "$(count '^SP JA1ABC' "$F/mail.in")" -ge 2 ] || fail "as users: the replies did not reach fbb"
  [ -z "$(foreign)" ] || fail "as users: files of another owner in the station: $(foreign)"
  [ -z "$(find "$S" "$F" -user root)" ] || fail "as users: root's files: $(find "$S" "$F" -user root)"
  grep -q 'round: messages in 1' "$F/run-krv.log" || fail "as users: no summary line in $F/run-krv.log"
  # A step run as root refuses.
  round fetch
  [ "$code" -eq 1 ] || fail "as users: the fetch step ran as root ($code)"

  # The unit's three steps: fetch and deliver as the BBS side's user
  # (deliver also after a failed step), serve as the station's user; a
  # check error told once.
  two_users unit
  no_separator
  for i in 1 2 3; do
    request "$i" H
    step=0
    setpriv --reuid="$bbs" --regid="$bbs" --init-groups sh "$S/run-krv.sh" fetch >"$T/steps.txt" 2>&1 || step=$?
    if [ "$step" -eq 0 ]; then
      setpriv --reuid="$user" --regid="$user" --init-groups sh "$S/run-krv.sh" serve >>"$T/steps.txt" 2>&1 || step=$?
    fi
    setpriv --reuid="$bbs" --regid="$bbs" --init-groups sh "$S/run-krv.sh" deliver >>"$T/steps.txt" 2>&1 || :
  done
  [ "$step" -eq 1 ] || fail "unit: the refused serve step ended with $step: $(cat "$T/steps.txt")"
  [ "$(sysop_mails)" -eq 1 ] || fail "unit: $(sysop_mails) reports over three rounds: $(cat "$T/steps.txt")"
  [ "$(count '^/EX' "$S/in/fileserv.in")" -eq 3 ] || fail "unit: the requests were not kept"
  [ -z "$(foreign)" ] || fail "unit: files of another owner: $(foreign)"

  # A station given to root (a copy or a restore as root): every round stops
  # at its fetch step, and the sysop hears of it from the BBS side's folder.
  two_users owner
  cp "$S/run-krv.sh" "$S/rotate-logs.sh" "$work/bin/"
  job=$work/bin/run-krv.sh
  chown -R root:root "$S"
  owner_back() { chown -R "$user:$user" "$S"; }
  incident_rounds owner 'The station does not belong to its user' "the station is not its user's" owner_back
  [ "$code" -eq 0 ] || fail "owner: the round after the fix ended with $code: $(cat "$T/round.txt")"
  [ "$(count '^SP JA1ABC' "$F/mail.in")" -ge 4 ] || fail "owner: the waiting requests were not answered"
  job=

  # --- The station's user as an attacker: at every name the BBS side's
  # steps open in the station it plants a symbolic link (to a file of root
  # and one of the BBS side), a hard link, a fifo or a folder, and leaves
  # the journals an older layout kept in the station, naming outside files.
  # No round hangs, no file outside the station changes or appears, nothing
  # of the BBS side's is read into the station, no file of root is left in
  # it, and the mail the attack does not hit still moves.
  # Two groups of names: an input mail file, which stops the round at its
  # fetch step (the server would read what was planted), and the names the
  # deliver step imports from, where the rest of the mail still moves.
  for group in input import; do
    if [ "$group" = input ]; then names="in/vacation.in in/fileserv.in"; else
      names="out/server.001 out/SYSOP.000 report/SYSOP.000 mail/SYSOP.000 run-krv.served"; fi
    for kind in symlink-root symlink-bbs hardlink fifo folder; do
      two_users "attack-$group-$kind"
      printf 'ROOTSECRET\n' >"$T/victim-root"
      chmod 600 "$T/victim-root"
      printf 'BBSSECRET\n' >"$F/secret.txt"
      chown "$bbs:" "$F/secret.txt"
      chmod 600 "$F/secret.txt"
      request 1 H
      chown "$bbs:" "$F/ja1srv.txt"
      cp "$F/ja1srv.txt" "$F/ja1vac.txt"
      chown "$bbs:" "$F/ja1vac.txt"
      # One good reply, which must reach fbb whatever else is planted.
      printf 'SP JA1ABC @ JA1XYZ < JA1SRV\r\nRe: kept\r\ngood\r\n/EX\r\n' >"$S/out/server.500"
      chown "$user:" "$S/out/server.500"
      for name in $names; do
        mkdir -p "$S/$(dirname "$name")"
        chown "$user:" "$S/$(dirname "$name")"
        chmod 2770 "$S/$(dirname "$name")"
        case $kind in
          symlink-root) ln -s "$T/victim-root" "$S/$name" ;;
          symlink-bbs) ln -s "$F/secret.txt" "$S/$name" ;;
          # (made by root: as if the kernel let any user link any file)
          hardlink) ln "$F/secret.txt" "$S/$name" ;;
          fifo) mkfifo "$S/$name" ;;
          folder) mkdir "$S/$name" ;;
        esac
        [ "$kind" = hardlink ] || chown -h "$user:" "$S/$name"
      done
      # The journals of the old layout, in the folders the station's user writes.
      for d in out mail report; do
        mkdir -p "$S/$d"
        printf 'state committed\nmail-in %s/mail.in\nmail-in-temp %s\nreply 8 ../../victim-root\nreply 10 %s\n' \
          "$F" "$T/victim-root" "$F/secret.txt" >"$S/$d/.krv-fbb.import"
        ln -sf "$T/victim-root" "$S/$d/.krv-fbb.import.new"
        chown -h "$user:" "$S/$d" "$S/$d/.krv-fbb.import" "$S/$d/.krv-fbb.import.new"
      done
      find "$T" -path "$S" -prune -o -print | sort >"$T/before.list"
      sums=$(cat "$T/victim-root" "$F/secret.txt" | cksum)
      code=0
      timeout 120 sh "$S/run-krv.sh" >"$T/round.txt" 2>&1 || code=$?
      what="attack on $group names by a $kind"
      [ "$code" -ne 124 ] || fail "$what: the round hung"
      [ "$sums" = "$(cat "$T/victim-root" "$F/secret.txt" | cksum)" ] ||
        fail "$what: a file outside the station changed"
      find "$T" -path "$S" -prune -o -print | sort >"$T/after.list"
      created=$(comm -13 "$T/before.list" "$T/after.list" |
        grep -v -e "^$F/mail.in" -e "^$F/run-krv" -e "^$F/ja1...\.txt" -e "^$T/round.txt" \
          -e "^$T/after.list" -e "^$T/before.list" -e "^$F/KRV.LCK" || :)
      [ -z "$created" ] || fail "$what: files outside the station were created: $created"
      secrets=$(find "$S" -type f -links 1 -exec grep -l -e ROOTSECRET -e BBSSECRET {} + 2>/dev/null || :)
      [ -z "$secrets" ] || fail "$what: a secret was read into the station: $secrets"
      [ -z "$(find "$S" -user root)" ] || fail "$what: root's files in the station: $(find "$S" -user root)"
      left=$(find "$S" -user "$bbs" ! -path "$S/in/*.in" -links 1)
      [ -z "$left" ] || fail "$what: the BBS side's files in the station: $left"
      if [ "$group" = import ]; then
        cr "$F/mail.in" 2>/dev/null | grep -q '^Re: kept$' ||
          fail "$what: the good reply did not reach fbb: $(cat "$T/round.txt")"
      else
        [ "$code" -eq 1 ] || fail "$what: the round was not stopped ($code): $(cat "$T/round.txt")"
        grep -q "cannot write in/vacation.in" "$T/round.txt" ||
          fail "$what: the cause was not told: $(cat "$T/round.txt")"
      fi
    done
  done
  unset KRV_USER KRV_BBS_USER KRV_BBS_DIR
else
  echo "unattended_test: not root, the rounds as unprivileged users are not tried"
fi

[ "$failures" -eq 0 ] || exit 1
echo "unattended_test: passed"
