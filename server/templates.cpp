// Macro expansion: "$" and one letter become a value of the run context.
#include "server/templates.h"

#include "support/fixed_names.h"
#include "support/numbers.h"

std::string MacroValue(const RunContext& ctx, char letter) {
  switch (letter) {
    case '$':
      return "$";
    case 't':
      return ctx.fromCall;
    case 'h':
      return ctx.fromBbs;
    case 'f':
      return ctx.toCall;
    case 'H':
      return ctx.toBbs;
    case 'F':
      return ctx.msgFrom;
    case 'T':
      return ctx.msgTo;
    case 'S':
      return ctx.msgSubject;
    case 'D':
      return ctx.msgDate;
    case 'I':
      return ctx.msgId;
    case 'M':
      return std::string(1, ctx.msgType);
    case 'L':
      return NumberText(ctx.lineCount);
    // The count of the reply being written: the register is raised after it.
    case 'c':
      return NumberText(PlusOne(ctx.user.vacationCount));
    case 'm':
      return NumberText(ctx.maxVacationMessages);
    case 's':
      return NumberText(ctx.user.fileServerCount);
    case 'e':
      return ctx.user.firstDate;
    case 'l':
      return ctx.user.lastDate;
    case 'r':
      return ctx.user.invoiceOn ? "YES" : "NO";
    case 'd':
      return std::string(1, ctx.commandLetter);
    case 'R':
      return ctx.requestedName;
    case 'i':
      return ctx.currentFileName;
    case 'N':
      return NumberText(ctx.heldNumber);
    case 'v':
      return kVersion;
    case 'C':
      return {};  // the appendix marker adds nothing inside a line
    default:
      return std::string{'$', letter};
  }
}

std::string ExpandLine(const RunContext& ctx, const std::string& line) {
  std::string result;
  auto append = [&result](const std::string& part) {
    if (result.size() >= kTextBound) return;
    result.append(part, 0, kTextBound - result.size());
  };
  std::size_t pos = 0;
  while (pos < line.size()) {
    if (line[pos] == '$' && pos + 1 < line.size()) {
      append(MacroValue(ctx, line[pos + 1]));  // the value is never expanded again
      pos += 2;
    } else {
      append(std::string(1, line[pos]));  // also a "$" that ends the line
      ++pos;
    }
  }
  return result;
}
