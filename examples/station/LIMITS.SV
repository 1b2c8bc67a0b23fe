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
