SP $t @ $h < $f
Re: $S
Hello $t,

thank you for your message of $D:
"$S"
The operator of $f is away and will read it after returning.

This is automatic reply $c of at most $m you get from this station.
KRV-Server: automatic reply v$v, do not answer
