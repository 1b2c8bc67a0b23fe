; KRV.SV - KRV-Server beside fbb (see docs/running-beside-fbb.md).
;
; A line with ";" in its FIRST column is a comment, empty lines are skipped;
; every other line is a value, taken exactly as it stands (a trailing space
; is part of it). The values come in a fixed order; leave none out.
; The paths are relative to this directory, the station directory, where
; run-krv.sh runs the server; run-krv.sh reads values 1, 2 and 4 from here.

; 1. Input mail file of the Vacation server: krv-fbb export writes it from
;    fbb's forward file of the vacation callsign (JA1VAC).
in/vacation.in
; 2. Input mail file of the File server (callsign JA1SRV).
in/fileserv.in
; 3. Spool directory of PROCESS.BAT (D and P commands), ending with "/".
spool/
; 4. Output directory: the replies server.NNN and the failure report
;    SYSOP.000, which krv-fbb import hands to fbb.
out/
; 5. Max Vacation Messages: vacation replies one user gets at most.
3
; 6. Server Max Errors: command lines not understood (over a whole File
;    server pass) before the rest of the pass is ignored.
5
; 7. Invoice (acknowledgement) for users not yet in the register: YES or NO.
YES
; 8. Hold files: NO mails the files of D and P commands at once; YES keeps
;    them in the hold directory until the user asks for them with S.
NO
; 9. Hold directory, ending with "/".
hold/
; 10. Activity log LOG.SV: YES or NO.
YES

; Distribution areas: D, P, W and F commands are carried out only for users
; whose home BBS ends with one of these; "*** EOF" ends the list, and an
; empty list lets everybody in. Put your own region here.
#13.JPN.AS
*** EOF

; File directories: a letter, the directory (ending with "/") and a
; one-word description. "*** EOF" ends the list.
A files/ Files
*** EOF

; The eleven result lines of the invoice, 0 to 10 (at most 79 characters,
; macros allowed; none may be empty or begin with ";").
; 0: a listing, help or information reply has been sent (W, F, H, I)
Your reply has been sent as a separate message.
; 1: refused, the home BBS is outside the distribution areas
Sorry, files are not sent to your BBS ($h).
; 2: D or P named no known directory letter
No such directory. Send W for the list of directories.
; 3: one file has been mailed or held (once per file)
File $i has been sent.
; 4: no file of the directory matches the name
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

; Password of the remote maintenance commands U and "!". As shipped it holds
; "-", which no command line can carry, so U and "!" are refused until you
; set one: a long word of letters and digits used nowhere else (it travels
; in clear over the radio).
NOT-SET
