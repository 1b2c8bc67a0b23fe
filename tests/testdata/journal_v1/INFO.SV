SP $t @ $h < $f
Re: $S (information)
This is the mail server of $f, running KRV-Server v$v.

Send a personal message with the command H for the list of commands.
You have used the File server $s time(s) so far.
KRV-Server: automatic reply v$v, do not answer
