; LIMITS.SV - the limits of the example station, beside KRV.SV.
;
; Optional, like every line in it: a key that is absent has its default.
; Rules: a line with ";" in its FIRST column is a comment; every other
; line is a key and a whole number, separated by blanks. Nothing may
; follow the number. "krv-server --check" shows what each key became.

; The most reply files one message may make: its replies, held files,
; held files sent by S and its invoice all count. Past it the rest of the
; message is not carried out and one more reply tells the sender so.
; 1 to 32767; nothing turns it off. 250 lets a file of some 300 KB go
; out in parts; the default is 250 when this line is left out.
REPLIES_PER_MESSAGE 250

; The day's share of the channel: the most bytes the File server sends one
; sender in a day (files mailed, held files sent by S and listings; invoices,
; help and information texts do not count), and the whole station.
; A file that would pass a share is held for the sender, who fetches it
; with S from the next day on; one larger than a whole day's share is not
; sent. 0 is no limit. The defaults: 65536 a sender, 1048576 the station.
BYTES_PER_SENDER_A_DAY 65536
BYTES_PER_STATION_A_DAY 1048576
