// Reading the header block of a message of an input mail file.
#ifndef KRV_SERVER_MAIL_H_
#define KRV_SERVER_MAIL_H_

#include <string>
#include <string_view>

#include "platform/text_reader.h"
#include "server/message.h"

namespace krv {

// Reads `inputMail` up to the empty line that ends the header block (or
// the end of the text) into `header`, then splits From and To into
// callsign and BBS.
void ReadHeader(platform::TextReader& inputMail, MessageHeader& header);
// Starts the next message of `inputMail`: false when the file holds no
// further message, otherwise reads its header block (ReadHeader) and gives
// true. The services call it in place of "not at the end, then ReadHeader".
// What follows the last "/EX" when it is only empty lines or lines of
// blanks (bytes 1 to 32) up to the end of the text is no message: it gives
// false and is consumed.
bool StartMessage(platform::TextReader& inputMail, MessageHeader& header);
void ParseHeaderLine(MessageHeader& header, const std::string& line);
// The callsign of `line` when ParseHeaderLine takes it as the "From" line,
// split as the header's sender is; false for every other line.
bool FromLineCallsign(std::string_view line, Text& call);
// The callsign up to the first blank or "@", then the BBS after the run of
// blanks and "@" that follows it.
void SplitAddress(const std::string& address, Text& call, Text& bbs);

}  // namespace krv

#endif  // KRV_SERVER_MAIL_H_
