// Reading the header block of a message of an input mail file, and the
// split of its addresses into callsign and BBS.
#include "server/mail.h"

#include <cstddef>
#include <string>
#include <utility>

#include "support/text.h"

namespace krv {

namespace {

constexpr const char* kDate = "Date: ";
constexpr const char* kMessageId = "Message-ID: ";
constexpr const char* kMessageType = "X-msgtype: ";
constexpr const char* kFrom = "From: ";
constexpr const char* kTo = "To: ";
constexpr const char* kSubject = "Subject: ";

bool IsDelimiter(char c) {
  return c == ' ' || c == '@';
}

Int16 Length(const char* name) {
  return static_cast<Int16>(std::char_traits<char>::length(name));
}

// Parses `line` and every following line up to the empty one that ends the
// block (a read at the end of the text gives the empty line), then splits
// the two addresses.
void ReadHeaderFrom(platform::TextReader& inputMail, MessageHeader& header, std::string line) {
  while (!line.empty()) {
    ParseHeaderLine(header, line);
    line.assign(inputMail.ReadLineView());  // the string's room kept
  }
  SplitAddress(header.msgFrom, header.fromCall, header.fromBbs);
  SplitAddress(header.msgTo, header.toCall, header.toBbs);
}

}  // namespace

void ReadHeader(platform::TextReader& inputMail, MessageHeader& header) {
  ReadHeaderFrom(inputMail, header, inputMail.ReadLine());
}

bool StartMessage(platform::TextReader& inputMail, MessageHeader& header) {
  // Empty lines and lines of blanks after the last "/EX", however many,
  // are what an exporter or an editor leaves behind: no message.
  if (inputMail.AtEnd() || inputMail.OnlyBlankLinesRemain()) {
    inputMail.SkipRest();
    return false;
  }
  ReadHeader(inputMail, header);
  return true;
}

void ParseHeaderLine(MessageHeader& header, const std::string& line) {
  // PrefixMatch is symmetric, so a line that is only the beginning of a
  // name ("From:", "F") matches too and sets an empty value. The order of
  // the tests decides such short lines.
  if (PrefixMatch(kDate, line)) {
    header.msgDate = TextAfter(line, Length(kDate));
  } else if (PrefixMatch(kMessageId, line)) {
    header.msgId = TextAfter(line, Length(kMessageId));
  } else if (PrefixMatch(kMessageType, line)) {
    const std::string value = TextAfter(line, Length(kMessageType));
    header.msgType = value.empty() ? 'X' : value[0];
  } else if (PrefixMatch(kFrom, line)) {
    header.msgFrom = TextAfter(line, Length(kFrom));
  } else if (PrefixMatch(kTo, line)) {
    header.msgTo = TextAfter(line, Length(kTo));
  } else if (PrefixMatch(kSubject, line)) {
    header.msgSubject = TextAfter(line, Length(kSubject));
  }
}

bool FromLineCallsign(std::string_view line, Text& call) {
  // The names tested before kFrom begin with other letters, so a line that
  // matches kFrom is always taken as the "From" line.
  if (!PrefixMatch(kFrom, line)) return false;
  Text bbs;
  SplitAddress(TextAfter(std::string(line), Length(kFrom)), call, bbs);
  return true;
}

void SplitAddress(const std::string& address, Text& call, Text& bbs) {
  std::size_t pos = 0;
  while (pos < address.size() && !IsDelimiter(address[pos])) ++pos;
  call = address.substr(0, pos);
  while (pos < address.size() && IsDelimiter(address[pos])) ++pos;
  bbs = address.substr(pos);
}

}  // namespace krv
