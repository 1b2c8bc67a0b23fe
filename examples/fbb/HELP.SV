SP $t @ $h < $f
Re: $S (help)
Commands of the File server $f, one per line in a personal message:

  W            the list of file directories
  WA [mask]    the files of directory A (a mask such as *.TXT)
  F [mask]     the files of every directory
  DA name      mail the files of directory A that match the name
  S n [m]      send your held files n to m
  RY / RN      acknowledgements on / off (now: $r)
  H            this help
  I            information about this station

KRV-Server: automatic reply v$v from $f, do not answer
