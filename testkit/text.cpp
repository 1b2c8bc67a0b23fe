// The texts tests feed the programs (see text.h).
#include "testkit/text.h"

#include <algorithm>
#include <cstdint>
#include <ctime>

#include "register/record_layout.h"

namespace krv::testkit {

std::string CrLf(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

Lines LinesOf(const std::string& text) {
  Lines lines;
  std::size_t start = 0;
  // An empty text gives no lines, and a final LF adds no empty one, because start then equals the
  // size: "a\r\nb\n" stops after "b".
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // For an unended last line, end becomes the size, so start moves one past it below and the
    // loop stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // One CR at most goes, and only at the line's end; a CR inside the line stays.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string RegisterRecord(const std::string& call, int vacation, int fileServer,
                           const std::string& first, const std::string& last, int attributes) {
  // Starting from zeros leaves the unused bytes of a short text at zero: "9501" is stored as 4,
  // its four digits and two zero bytes.
  std::string bytes(kRecordSize, '\0');
  const auto text = [&bytes](std::size_t at, const std::string& value) {
    bytes[at] = static_cast<char>(value.size());
    // Replacing as many bytes as the value has keeps the record's length. A value must fit its six
    // bytes, or it runs into the field behind it.
    bytes.replace(at + 1, value.size(), value);
  };
  // Low byte first, in two's complement: -3 becomes FD FF, and 40000 (0x9C40) becomes 40 9C.
  const auto number = [&bytes](std::size_t at, int value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
  };
  text(kCallsignAt, call);
  number(kVacationCountAt, vacation);
  number(kFileServerCountAt, fileServer);
  text(kFirstDateAt, first);
  text(kLastDateAt, last);
  bytes[kAttributesAt] = static_cast<char>(attributes);
  return bytes;
}

RegisterFields DecodeRegisterRecord(std::string_view record) {
  const auto text = [record](std::size_t at) {
    // The cast comes first because a plain char may be signed, and a length byte above 127 would
    // then turn negative.
    const std::size_t size = StoredLength(static_cast<unsigned char>(record[at]));
    return std::string(record.substr(at + 1, size));
  };
  const auto number = [record](std::size_t at) {
    // Narrowing to 16 bits brings the sign back: 40 9C joins to 0x9C40, which reads as -25536.
    return static_cast<int>(static_cast<std::int16_t>(
        static_cast<unsigned char>(record[at]) | static_cast<unsigned char>(record[at + 1]) << 8));
  };
  RegisterFields fields;
  fields.call = text(kCallsignAt);
  fields.vacation = number(kVacationCountAt);
  fields.fileServer = number(kFileServerCountAt);
  fields.first = text(kFirstDateAt);
  fields.last = text(kLastDateAt);
  fields.attributes = static_cast<unsigned char>(record[kAttributesAt]);
  return fields;
}

std::vector<std::string> RegisterRecords(const std::string& bytes) {
  std::vector<std::string> records;
  // Adding on the left avoids an unsigned underflow when bytes is shorter than one record. With 59
  // bytes, records start at 0 and 26, and the last 7 bytes are dropped.
  for (std::size_t at = 0; at + kRegisterRecordSize <= bytes.size(); at += kRegisterRecordSize)
    records.push_back(bytes.substr(at, kRegisterRecordSize));
  return records;
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local = {};
  localtime_r(&now, &local);
  // Six digits and the closing NUL take seven of these bytes.
  char text[8];
  std::strftime(text, sizeof text, "%y%m%d", &local);
  return text;
}

std::string Mail(const std::vector<Message>& messages) {
  Lines lines;
  for (const Message& m : messages) {
    if (!m.date.empty()) lines.push_back("Date: " + m.date);
    if (!m.messageId.empty()) lines.push_back("Message-ID: " + m.messageId);
    lines.push_back("X-msgtype: " + m.type);
    lines.push_back("From: " + m.from);
    lines.push_back("To: " + m.to);
    if (!m.subject.empty()) lines.push_back("Subject: " + m.subject);
    lines.push_back("");
    lines.insert(lines.end(), m.body.begin(), m.body.end());
    lines.push_back("/EX");
  }
  return CrLf(lines);
}

Lines KrvSv::ToLines() const {
  Lines lines = comments;
  lines.insert(lines.end(), {vacationInput, fileServerInput, spoolDir, outputDir, maxVacation,
                             maxErrors, defaultInvoice, holdFiles, holdDir, log});
  lines.insert(lines.end(), areas.begin(), areas.end());
  // Both end marks are written even when their lists are empty, so the lines after them keep their
  // meaning.
  lines.push_back("*** EOF");
  lines.insert(lines.end(), directories.begin(), directories.end());
  lines.push_back("*** EOF");
  lines.insert(lines.end(), replies.begin(), replies.end());
  if (!password.empty()) lines.push_back(password);
  return lines;
}

}  // namespace krv::testkit
