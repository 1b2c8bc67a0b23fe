; KRV.SV - configuration of KRV-Server for the example station.
;
; Rules of this file: a line with ";" in its FIRST column is a comment, and
; empty lines are skipped; every other line is a value, taken exactly as it
; stands (spaces included - a trailing space is part of a path and makes
; YES/NO invalid). The values come in a fixed order; do not leave one out.
; Paths use "\" (on a POSIX host every "\" is read as "/").

; 1. Input mail file of the Vacation server (written by the BBS export).
vacation.in
; 2. Input mail file of the File server.
fileserv.in
; 3. Spool directory: PROCESS.BAT leaves here the files to be mailed out.
;    A prefix: file names are appended to it directly, so end it with "\".
spool\
; 4. Output directory: reply files server.NNN and the failure report
;    SYSOP.000 go here, for the BBS to import.
out\
; 5. Max Vacation Messages: vacation replies one user gets at most.
3
; 6. Server Max Errors: command lines not understood (counted over a whole
;    File server pass) before the rest of the pass is ignored.
5
; 7. Invoice (acknowledgement) for users not yet in the register: YES or NO.
YES
; 8. Hold files: NO mails the files of D and P commands at once; YES keeps
;    them in the hold directory until the user asks for them with S.
YES
; 9. Hold directory, a prefix like the spool directory.
hold\
; 10. Activity log LOG.SV: YES or NO.
YES

; Distribution areas: D, P, W and F commands are only carried out for users
; whose home BBS ends with one of these names. The list ends with the line
; "*** EOF"; an empty list lets everybody in.
#13.JPN.AS
*** EOF

; File directories: a letter, the directory (a prefix ending in "\") and a
; one-word description, separated by spaces. The list ends with "*** EOF".
A files\text\ Text
B files\bin\ Binaries
*** EOF

; The eleven result lines of the invoice, in this order (at most 79
; characters each; they may hold macros such as $i). A result line can be
; neither empty nor begin with ";".
; 0: a listing, help or information reply has been sent (W, F, H, I)
Your reply has been sent as a separate message.
; 1: refused, the home BBS is outside the distribution areas
Sorry, files are not sent to your BBS ($h).
; 2: D or P named no known directory letter
No such directory. Send W for the list of directories.
; 3: one file has been mailed or held (once per file)
File $i has been sent.
; 4: no file of the directory matches the mask
No file matches your request.
; 5: nothing in the spool to mail; S: no held file with that number
Nothing to send.
; 6: S: one held file has been sent
Held file $N has been sent.
; 7: command not understood, bad S range, wrong password, R without letter
Command not understood. Send H for help.
; 8: the error limit has been reached (the rest is not carried out)
Too many errors: the rest of your message was not carried out.
; 9: RY: invoice switched on
Acknowledgements are now on. Send RN to switch them off.
; 10: RN: invoice switched off
Acknowledgements are now off. Send RY to switch them on.

; Password of the maintenance commands U (upload a file) and ! (run a
; command). It is left out here, so both commands are refused: a file that
; ends before the password line leaves it empty. To switch them on, add one
; line after this comment with a long word used nowhere else, one word
; without "-" and ":" (lines holding those characters are passed over).
; It travels in clear text over the radio: anyone who hears it can write
; files and run commands on this machine, so change it often.
