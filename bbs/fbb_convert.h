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
// Import: the BBS imports mail from its file mail.in. It reads each line in
// pieces of 79 bytes and takes any piece that begins with "/EX" or "/AB" (any
// case, anything after it) as the end of a message, and the lines after it
// as commands of its own. PrepareReply makes a reply file safe to hand over.
//
// Pure functions on bytes; the file handling is in fbb_glue.h.
#ifndef KRV_BBS_FBB_CONVERT_H_
#define KRV_BBS_FBB_CONVERT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace krv::fbb {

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

// True when `name` is a name the server's reply numbering makes ("server."
// and the number, padded to three places: "server.007", "server.1000", and
// past 32767 "server.-10", "server.0-9"; the name's letters in any case,
// leading zeros of any count), and then its number as the server reads it
// back: in 16-bit arithmetic, as an unsigned value (-10 is 65526).
bool ReplyNumber(std::string_view name, std::uint16_t& number);

// The files of the output directory that go to the BBS, in the order they
// are handed over: reply files in the order the server made them (by number,
// past 32767 on from -32768 to -1 and then from 1: the run begins after the
// widest gap between the numbers present; equal numbers by name), then the
// failure report SYSOP.000 (any case). Other names are left out.
std::vector<std::string> ImportOrder(const std::vector<std::string>& names);

// The bytes of the BBS's line pieces: each line of mail.in is read 79 bytes
// at a time, every piece as a line of its own.
constexpr std::size_t kBbsPieceBytes = 79;

// A reply file made ready for the BBS's import file.
struct PreparedReply {
  std::string bytes;    // what goes to the BBS; empty when the reply is held back
  std::string problem;  // why it is held back; empty when it goes
  int defused = 0;      // pieces beginning with "/" that were given a leading blank
};

// The reply file's bytes as the BBS must get them, so that it imports them as
// one whole message and nothing else. Lines are the BBS's: they end at LF (a
// CR before it belongs to the line end; a lone CR is an ordinary byte). The
// last line must be an end line ("/EX" in any case) and is cut to its first
// piece, so that nothing after it is read as a command. In every other line a
// piece that would begin with "/" is given a blank before it (which moves the
// rest of the line on by one byte): not only the BBS's two end markers "/EX"
// and "/AB" but any command of its own, of this version or a later one,
// starts with "/". The text still reaches the recipient. All other bytes stay
// as they were. Held back, with a reason: an empty file, or one whose last
// line is no end line (it is incomplete).
PreparedReply PrepareReply(std::string_view bytes);

// Why the first line of a file handed to the BBS is not a send command the
// server makes; empty when it is. The BBS takes the first line of each
// message in its import file as a command, so only this form goes:
//
//   SP CALL @ ROUTE < SENDER
//
// with SENDER one of `senders` (the server's own callsigns, any case), CALL
// a callsign (letters and digits, at most 6, an SSID "-0" to "-15" allowed)
// and ROUTE a hierarchical address (parts of letters, digits, "#", "-" and
// "_", joined by "."), one blank between the words, and the whole line
// (with a CR before its LF) within one of the BBS's 79-byte pieces, since
// the rest would be read as a line of its own. The failure report
// SYSOP.000 (`report`) may also be the server's "SP SYSOP" (to the sysop,
// from the BBS itself), alone or with "< SENDER". Nothing is cut or
// mended: a command too long for one piece is refused as it stands.
std::string SendLineProblem(std::string_view bytes, const std::vector<std::string>& senders,
                            bool report);

}  // namespace krv::fbb

#endif  // KRV_BBS_FBB_CONVERT_H_
