src=$(printf '%s\n' "$1" | tr '\\' '/')
[ -f "$src" ] || exit 0
cp -- "$src" spool/
echo x >>calls
if [ "$(wc -l <calls)" -eq 2 ]; then kill -9 $PPID; sleep 5; fi
