SP $t @ $h < $f
Re: $S (file list $d)
Files at $f for $t:

$C

Send DA name to get a file of directory A, H for help.
KRV-Server: automatic reply v$v, do not answer
