SP $t @ $h < $f
Re: $S (help)
Commands of the File server at $f, one per line in a personal message:

  W            the list of file directories
  WA [mask]    the files of directory A (a mask such as *.TXT)
  F [mask]     the files of every directory
  DA mask      mail the files of directory A that match the mask
  S n [m]      send your held files n to m
  RY / RN      acknowledgements on / off (now: $r)
  H            this help
  I            information about this station

End the message with /EX as usual.
KRV-Server: automatic reply v$v, do not answer
