SP $t @ $h < $f
File $i
Here is the file $i that you asked for ($R).
KRV-Server: automatic reply v$v, do not answer

$C
