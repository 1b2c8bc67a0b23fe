# PROCESS.BAT - the station's batch file for the File server's D and P
# commands, run by the command interpreter (COMSPEC=/bin/sh) once for every
# file a user asked for:
#   $1  the file's path as the server formed it from KRV.SV (it may hold "\")
#   $2  the user's address (From:), $3 the server's address (To:)
# Whatever this script leaves in the spool directory is mailed to the user
# right after it ends, one message per file, and then deleted.
#
# What it leaves there:
#   - a text file as it is, under its own name;
#   - a binary file base64-encoded, with one line in front naming the file,
#     as NAME.B64 (NAME without its extension);
#   - anything larger than MAX_PART bytes split at line ends into numbered
#     parts NAME.001, NAME.002, ..., each with one line in front telling
#     which part it is, so that every message stays under the BBS's size
#     limit. "PA FILE NAME.002" gets one part again.
#
# The arguments come from the radio: they are always quoted and never
# evaluated, so nothing in them can run a command.

MAX_PART=4096
SPOOL=spool

src=$(printf '%s\n' "$1" | tr '\\' '/')
[ -f "$src" ] || exit 0
file=${src##*/}
base=${file%.*}
[ -n "$base" ] || base=$file

work=$(mktemp) || exit 1
trap 'rm -f "$work" "$work".part.*' EXIT

# Text: nothing but tabs, line ends, printable and 8-bit (Shift JIS) bytes.
odd=$(LC_ALL=C tr -d '\011\012\015\040-\176\200-\377' < "$src" | wc -c)
if [ "$odd" -eq 0 ]; then
  single=$file
  cp "$src" "$work"
else
  single=$base.B64
  size=$(wc -c < "$src" | tr -d ' ')
  {
    printf '%s (%s bytes), base64: decode the lines after this one\n' "$file" "$size"
    base64 < "$src"
  } > "$work"
fi

if [ "$(wc -c < "$work")" -le "$MAX_PART" ]; then
  cp "$work" "$SPOOL/$single"
  exit 0
fi

# Room for the part's own first line.
split -C $((MAX_PART - 80)) -a 3 -d --numeric-suffixes=1 "$work" "$work.part."
count=$(ls "$work".part.* | wc -l | tr -d ' ')
n=0
for part in "$work".part.*; do
  n=$((n + 1))
  number=$(printf '%03d' "$n")
  {
    printf 'Part %s of %s of %s\n' "$n" "$count" "$file"
    cat "$part"
  } > "$SPOOL/$base.$number"
done
