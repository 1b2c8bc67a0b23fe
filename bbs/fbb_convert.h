// The conversions between the BBS's mail files and the server's files.
//
// Export: the BBS forwards the server's mail to a file, one message after
// the other, each laid out as
//
//   SP JA1SRV @ JA1SRV < JA1ABC $102_JA1XYZ      command line ($ and bid)
//   HELP                                         title
//   R:261220/0217Z @:JA1XYZ.#13.JPN.AS ...       routing lines, newest first
//   (empty line)
//   From: JA1ABC@JA1XYZ.#13.JPN.AS
//   To  : JA1SRV@JA1SRV
//   (empty line)
//   text ...
//   /EX
//
// and the server reads header lines, an empty line, the text and "/EX".
// ConvertMessage maps one onto the other.
//
// Import: the BBS imports mail from its file mail.in, and takes any line that
// begins with "/EX" (any case) as the end of a message. CheckReply finds
// reply files that would be cut there.
//
// Pure functions on bytes; the file handling is in fbb_glue.h.
#ifndef KRV_BBS_FBB_CONVERT_H_
#define KRV_BBS_FBB_CONVERT_H_

#include <string>
#include <string_view>
#include <vector>

namespace fbb {

// Splits bytes into lines by the text rules of the server's reader: CR LF,
// a lone LF and a lone CR each end a line (so no line holds CR or LF). The
// bytes after the last line end make one more line; no bytes, no lines.
std::vector<std::string> SplitLines(std::string_view bytes);

// One message of a forward file as the BBS wrote it.
struct ForwardMessage {
  std::string raw;                 // its bytes, exactly as they stand in the file
  std::vector<std::string> lines;  // its lines, the "/EX" line excluded
  bool complete = false;           // ended by a line "/EX"
};

// Cuts a forward file into messages: each ends at a line that is exactly
// "/EX". Empty lines between messages belong to no message. What follows
// the last "/EX" (other than empty lines) is one more, incomplete message.
std::vector<ForwardMessage> SplitForwardFile(std::string_view bytes);

struct Conversion {
  bool ok = false;
  std::string reason;              // why not, when !ok
  std::vector<std::string> lines;  // the server's input lines, "/EX" last
};

// The message in the server's input layout: "Date: ", "Message-ID: ",
// "X-msgtype: ", "From: ", "To: ", "Subject: ", an empty line, the text and
// "/EX". All six header lines are always written (empty values included), so
// that no value of the message before carries over in the server. Refused,
// with a reason: an incomplete message, an unknown command (SP, SB and ST are
// known), a missing From/To block, an address holding a blank or a control
// character (it becomes part of the reply's send command), and a Ctrl-Z
// anywhere (the server's reader ends the whole input file there).
Conversion ConvertMessage(const ForwardMessage& message);

// The date of an R: line, "yymmdd/hhmmZ" (UTC, as the BBS shows dates),
// unchanged when it is a valid date and time; the empty text otherwise.
std::string RoutingDate(std::string_view stamp);

// True when `name` is a reply file of the server ("server." and digits, the
// name's letters in any case) and then its number: the digits after the dot
// without leading zeros ("0" for zero), compared as numbers of any length.
bool ReplyNumber(std::string_view name, std::string& number);

// The files of the output directory that go to the BBS, in the order they
// are handed over: reply files by number (equal numbers by name), then the
// failure report SYSOP.000 (any case). Other names are left out.
std::vector<std::string> ImportOrder(const std::vector<std::string>& names);

// Why the BBS would not import the reply file's bytes as one whole message,
// or the empty text when it would: an empty file, a line before the last one
// that begins with "/EX" in any case (the BBS would end the message there and
// take the rest for a new one), or a last line that is not such an end line.
std::string CheckReply(std::string_view bytes);

}  // namespace fbb

#endif  // KRV_BBS_FBB_CONVERT_H_
