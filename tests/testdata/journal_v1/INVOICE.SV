SP $t @ $h < $f
Re: $S (results)
Results of your request to $f, with the commands as received:

$C
Requests handled for you so far: $s (first $e, last $l).
Send RN to stop these acknowledgements.
KRV-Server: automatic reply v$v, do not answer
