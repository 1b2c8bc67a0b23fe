// Reading the header block of a message of an input mail file.
#ifndef KRV_SERVER_MAIL_H_
#define KRV_SERVER_MAIL_H_

#include <string>

#include "server/run_context.h"

// Reads ctx.inputMail up to the empty line that ends the header block (or
// the end of the text), then splits From and To into callsign and BBS.
void ReadHeader(RunContext& ctx);
void ParseHeaderLine(RunContext& ctx, const std::string& line);
// The callsign up to the first blank or "@", then the BBS after the run of
// blanks and "@" that follows it.
void SplitAddress(const std::string& address, Text& call, Text& bbs);

#endif  // KRV_SERVER_MAIL_H_
