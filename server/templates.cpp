// Macro expansion: "$" and one letter become a value of the message, its
// sender, the command or the configuration.
#include "server/templates.h"

#include <string>
#include <string_view>

#include "support/fixed_names.h"
#include "support/numbers.h"

namespace krv {

std::string MacroValue(const ServerConfig& config, const Message& message,
                       const CommandState& command, char letter) {
  const MessageHeader& header = message.header;
  switch (letter) {
    case '$':
      return "$";
    case 't':
      return header.fromCall;
    case 'h':
      return header.fromBbs;
    case 'f':
      return header.toCall;
    case 'H':
      return header.toBbs;
    case 'F':
      return header.msgFrom;
    case 'T':
      return header.msgTo;
    case 'S':
      return header.msgSubject;
    case 'D':
      return header.msgDate;
    case 'I':
      return header.msgId;
    case 'M':
      return std::string(1, header.msgType);
    case 'L':
      return NumberText(message.lineCount);
    // The count of the reply being written: the register is raised after it.
    case 'c':
      return NumberText(PlusOne(message.user.vacationCount));
    case 'm':
      return NumberText(config.maxVacationMessages.value);
    case 's':
      return NumberText(message.user.fileServerCount);
    case 'e':
      return message.user.firstDate;
    case 'l':
      return message.user.lastDate;
    case 'r':
      return message.user.invoiceOn ? "YES" : "NO";
    case 'd':
      return std::string(1, command.commandLetter);
    case 'R':
      return command.requestedName;
    case 'i':
      return command.currentFileName;
    case 'N':
      return NumberText(command.heldNumber);
    case 'v':
      return kVersion;
    // The bytes the File server sent the sender today, and what is left of
    // the day's share (server/share.h).
    case 'u':
      return std::to_string(message.share.sentToday);
    case 'U':
      return message.share.limited ? std::to_string(message.share.left) : "no limit";
    case 'C':
      return {};  // the appendix marker adds nothing inside a line
    default:
      return std::string{'$', letter};
  }
}

std::string ExpandLine(const ServerConfig& config, const Message& message,
                       const CommandState& command, const std::string& line) {
  std::string result;
  ExpandLineInto(config, message, command, line, result);
  return result;
}

void ExpandLineInto(const ServerConfig& config, const Message& message, const CommandState& command,
                    const std::string& line, std::string& result) {
  result.clear();
  auto append = [&result](std::string_view part) {
    if (result.size() >= kTextBound) return;
    result.append(part.substr(0, kTextBound - result.size()));
  };
  const std::string_view text = line;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // The bytes up to the next "$" with a byte after it, as they stand
    // (also a "$" that ends the line).
    std::size_t macro = text.find('$', pos);
    if (macro == std::string_view::npos || macro + 1 == text.size()) macro = text.size();
    if (macro > pos) {
      append(text.substr(pos, macro - pos));
      pos = macro;
      continue;
    }
    append(MacroValue(config, message, command,
                      text[pos + 1]));  // the value is never expanded again
    pos += 2;
  }
}

}  // namespace krv
