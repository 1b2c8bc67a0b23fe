SP $t @ $h < $f
Re: $S
Hello $t,

thank you for your message of $D:
"$S"
$f is away and will read it after returning.

This is automatic reply $c of at most $m that you get from $f.
KRV-Server: automatic reply v$v from $f, do not answer
