# PROCESS.BAT - the station's batch file for the File server's D and P
# commands, run by the command interpreter (COMSPEC=/bin/sh) once for every
# file a user asked for:
#   $1  the file's path as the server formed it from KRV.SV (it may hold "\")
#   $2  the user's address (From:), $3 the server's address (To:)
# Whatever this script leaves in the spool directory is mailed to the user
# right after it ends, one message per file, and then deleted.
#
# What it leaves there:
#   - a text file of at most MAX_PART bytes as it is, under its own name,
#     when the BBS carries every line of it unchanged: no line longer than
#     79 bytes (the BBS reads the rest as a line of its own), none beginning
#     with "/" (the BBS ends the message at "/EX" or "/AB" in any case, reads
#     the rest as commands, and has more commands that begin with "/"; the
#     BBS glue would put a blank before each such line);
#   - any other file base64-encoded, every encoded line behind a "|" (so no
#     line begins with "/"), as NAME.B64 (NAME without its extension), or,
#     when that is larger than MAX_PART bytes, in numbered parts NAME.001,
#     NAME.002, ... so that every message stays under the BBS's size limit
#     ("PA FILE NAME.002" gets one part again). Every part names the file,
#     "part i of N", the file's size and its SHA-256; the first one also
#     gives the two command lines that join, decode and check the parts.
#
# Everything is made in a dot directory of the spool, which the server's
# search never sees, and renamed into the spool only once it is complete: a
# run stopped halfway leaves no empty or partial file that would be mailed.
#
# The arguments come from the radio: they are always quoted and never
# evaluated, so nothing in them can run a command.

MAX_PART=4096
SPOOL=spool     # the spool directory of KRV.SV ("spool\")
LINE=76         # base64 characters per line: with the "|" and CR LF, 79 bytes

src=$(printf '%s\n' "$1" | tr '\\' '/')
[ -f "$src" ] || exit 0
file=${src##*/}
base=${file%.*}
[ -n "$base" ] || base=$file

# What an earlier run left when it was stopped while this script worked.
rm -rf "$SPOOL"/.process.*
work=$SPOOL/.process.$$
mkdir "$work" || exit 1
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM

# A name as one word for the shell: in single quotes, each ' as '\''.
quote() {
  printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"
}

# True when the file can go as it is: nothing but tabs, line ends, printable
# and 8-bit (Shift JIS) bytes, and lines the BBS does not change: none longer
# than 79 bytes, none beginning with "/". A carriage return ends a line as a
# line feed does.
plain_text() {
  [ "$(LC_ALL=C tr -d '\011\012\015\040-\176\200-\377' <"$1" | wc -c)" -eq 0 ] &&
    ! LC_ALL=C tr '\015' '\012' <"$1" | LC_ALL=C grep -q -e '^/' -e '^.\{80\}'
}

if [ "$(wc -c <"$src")" -le "$MAX_PART" ] && plain_text "$src"; then
  cp -- "$src" "$work/file" && mv -- "$work/file" "$SPOOL/$file"
  exit
fi

size=$(wc -c <"$src" | tr -d ' ')
sum=$(sha256sum <"$src" | cut -d ' ' -f 1)
base64 -w "$LINE" <"$src" >"$work/b64" || exit 1
sed 's/^/|/' "$work/b64" >"$work/encoded" || exit 1

# The head of a part takes at most 6 lines of 79 bytes.
lines=$(((MAX_PART - 6 * 79) / 79))
count=$((($(wc -l <"$work/encoded") + lines - 1) / lines))
[ "$count" -ge 1 ] || count=1
if [ "$count" -gt 999 ]; then
  echo "PROCESS.BAT: $file would take $count parts, more than 999; not sent" >&2
  exit 1
fi

# The join line reads the parts by a pattern of three characters after the
# dot, so no other file the user keeps beside them (BIG.LZH, BIG.001.old) is
# read. The file's own name may be one of the part names (ARC.001, or X.B64
# in one part): decoding into it would overwrite a part before it is read,
# so such a file is decoded under a name of its own and then renamed.
if [ "$count" -eq 1 ]; then
  save="this message as $base.B64"
  parts=$(quote "$base.B64")
else
  save="the parts as $base.001 to $base.$(printf '%03d' "$count")"
  parts="$(quote "$base").[0-9]??"
fi
decoded=$(quote "$file")
check="sha256sum $decoded"
case $file in
  "$base".B64 | "$base".[0-9]??)
    decoded=$(quote "$file.new")
    check="mv -- $decoded $(quote "$file") && sha256sum $(quote "$file")" ;;
esac

split -l "$lines" -a 3 -d --numeric-suffixes=1 "$work/encoded" "$work/part." || exit 1
n=0
while [ "$n" -lt "$count" ]; do
  n=$((n + 1))
  number=$(printf '%03d' "$n")
  {
    printf 'File %s, part %s of %s, %s bytes\n' "$file" "$n" "$count" "$size"
    printf 'SHA-256 %s\n' "$sum"
    if [ "$n" -eq 1 ]; then
      printf 'Save %s, then run these two lines:\n' "$save"
      printf "cat %s | sed -n 's/^|//p' | base64 -di >%s\n" "$parts" "$decoded"
      printf '%s\n' "$check"
      printf 'The second one must print the SHA-256 above.\n'
    fi
    cat "$work/part.$number"
  } >"$work/out.$number" || exit 1
done

# All parts are complete: only now do they enter the spool.
n=0
while [ "$n" -lt "$count" ]; do
  n=$((n + 1))
  number=$(printf '%03d' "$n")
  if [ "$count" -eq 1 ]; then name=$base.B64; else name=$base.$number; fi
  mv -- "$work/out.$number" "$SPOOL/$name" || exit 1
done
