// Reply files in the output directory, held files in the hold directory,
// and the appendices that the File server's commands ask for.
#ifndef KRV_SERVER_REPLY_H_
#define KRV_SERVER_REPLY_H_

#include <string>

#include "server/run_context.h"

// NNN: at least three digits, zero-filled.
std::string ReplyNumberText(Int16 number);
// The number of a file name: the whole text after its first dot, read with
// TextToInt; nothing when it is empty or not a number.
bool NumberOfFileName(const std::string& name, Int16& number);

// outputDir + "server." + NNN, advancing lastReplyNumber. The first call of
// a run scans the output directory for the highest number; every call steps
// past each number whose name or pending name exists. No free number ends
// the run with EEXIST.
std::string NextReplyFileName(RunContext& ctx);

// False for a callsign (cut to 6) holding "\", "/", ":", ".." or a byte
// from 0 to 31: it names no held file.
bool CallsignNamesHeldFile(const std::string& callsign);
// holdDir + callsign cut to 6 + "." + NNN.
std::string HeldFileName(const RunContext& ctx, const std::string& callsign, Int16 number);
// The next held file of `callsign`, numbered as the replies are: past the
// highest number found and every name in use; sets heldNumber. Only for a callsign
// for which CallsignNamesHeldFile is true.
std::string NextHeldFileName(RunContext& ctx, const std::string& callsign);

// The path of the first directory with `letter`, or the empty text.
std::string FindDirectory(const RunContext& ctx, char letter);

// Removes the pending reply names (".server.NNN") that an earlier run left
// in the output directory when it ended half-way. That run's input file is
// still there, so nothing it meant to send is lost.
void RemovePendingReplies(const RunContext& ctx);

// Writes one reply from `templateName`: into the output directory when
// toOutput, otherwise as the next held file of fromCall. False when no file
// was made: a held file for a callsign that names none.
bool WriteReply(RunContext& ctx, const std::string& templateName, bool toOutput);

#endif  // KRV_SERVER_REPLY_H_
