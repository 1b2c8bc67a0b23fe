// The File server's pass over its input mail file: every personal message
// is read, its command lines are echoed and dispatched by their first
// character, and the sender's register entry is written back.
#include "server/file_server.h"

#include "server/console.h"
#include "server/invoice.h"
#include "server/log.h"
#include "server/mail.h"
#include "server/or_fail.h"
#include "server/sender.h"
#include "support/fixed_names.h"
#include "support/text.h"

namespace {

// The values of one pass; errorCount counts over every message of it.
struct Pass {
  Text commandLine;
  Int16 errorCount = 0;
};

bool InputEnded(RunContext& ctx) {
  return ctx.inputMail.AtEnd();
}

// The next candidate command line: a line holding "-" or ":" anywhere is
// passed over without a trace. At the end of the input it is empty.
void NextCommandLine(RunContext& ctx, Pass& pass) {
  pass.commandLine = ctx.inputMail.ReadLine();
  while (CharInText(pass.commandLine, '-') || CharInText(pass.commandLine, ':')) {
    pass.commandLine = ctx.inputMail.ReadLine();
  }
}

// The line as echoed and logged: for U and "!" the third word (the
// password) is shown as eight asterisks; every other byte stays.
std::string ShownLine(const std::string& line, char firstChar) {
  if (firstChar != 'U' && firstChar != 'u' && firstChar != '!') return line;
  std::size_t pos = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  for (int word = 0; word < 3; ++word) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    start = pos;
    while (pos < line.size() && line[pos] != ' ') ++pos;
    end = pos;
  }
  if (start == end) return line;  // no password word to hide
  return line.substr(0, start) + "********" + line.substr(end);
}

void NotUnderstood(RunContext& ctx, Pass& pass) {
  ConsoleLine(ctx, Cut(ctx.fromCall + " : Can't Understand command : " + pass.commandLine + "..."));
  pass.errorCount = PlusOne(pass.errorCount);
  AddResult(ctx, Outcome::kNotAccepted);
}

// Carries out one non-empty command line. True when it was an upload that
// accepted its password and so read the rest of the message.
bool CarryOut(RunContext& ctx, Pass& pass, const std::string& first, const std::string& second,
              const std::string& third) {
  const std::string shown = ShownLine(pass.commandLine, first[0]);
  if (ctx.user.invoiceOn) AddInvoiceLine(ctx, Cut(shown + ":"));
  LogLine(ctx, Cut("    [" + shown + "]"));
  ctx.commandLetter = ' ';
  switch (UpperChar(first[0])) {
    case 'W':
    case 'F':
      ListCommand(ctx, first, second);
      break;
    case 'H':
      HelpCommand(ctx);
      break;
    case 'I':
      InfoCommand(ctx);
      break;
    case 'D':
      // Nothing is removed from the spool for D.
      DistributeCommand(ctx, first, second, "*.*");
      break;
    case 'P':
      DistributeCommand(ctx, first, second, third);
      break;
    case 'S':
      SendHeldCommand(ctx, second, third);
      break;
    case 'U':
      return UploadCommand(ctx, second, third);
    case '!':
      ExecuteCommand(ctx, second, third);
      break;
    case 'R':
      InvoiceSwitchCommand(ctx, first);
      break;
    default:
      NotUnderstood(ctx, pass);
      break;
  }
  return false;
}

// The command lines of a personal message of a sender who is not excluded.
// The last line of the input is never carried out: the end is tested after
// each read.
void CarryOutCommands(RunContext& ctx, Pass& pass) {
  ctx.lineCount = 0;
  NextCommandLine(ctx, pass);
  while (!InputEnded(ctx) && pass.commandLine != kEndOfMessage &&
         pass.errorCount != ctx.maxErrors) {
    std::string first, second, third;
    SplitThree(pass.commandLine, first, second, third);
    if (!first.empty() && CarryOut(ctx, pass, first, second, third)) return;
    NextCommandLine(ctx, pass);
  }
}

void SkipNotPersonal(RunContext& ctx, Pass& pass) {
  do {
    NextCommandLine(ctx, pass);
  } while (pass.commandLine != kEndOfMessage && !InputEnded(ctx));
}

// Every line up to "/EX", "-" and ":" lines included.
void SkipRawLines(RunContext& ctx, Pass& pass) {
  while (pass.commandLine != kEndOfMessage && !InputEnded(ctx)) {
    pass.commandLine = ctx.inputMail.ReadLine();
  }
}

void HandlePersonal(RunContext& ctx, Pass& pass) {
  ctx.distributionAllowed = InDistributionArea(ctx, ctx.fromBbs);
  ReadSender(ctx);

  LogLine(ctx, Cut("  From/To: " + ctx.fromCall + "@" + ctx.fromBbs));
  if (ctx.user.excludedUser) {
    LogLine(ctx, "    Except User");
    pass.commandLine.clear();
    SkipRawLines(ctx, pass);
  } else {
    CarryOutCommands(ctx, pass);
  }

  // The context keeps the count read: later result lines show it.
  UserValues counted = ctx.user;
  counted.fileServerCount = PlusOne(counted.fileServerCount);
  WriteSender(ctx, counted);

  if (pass.errorCount == ctx.maxErrors) {
    ConsoleLine(ctx, "Error counts was exceed... No more processing. ");
    AddInvoiceLine(ctx, "");
    AddInvoiceLine(ctx, ReplyTextOf(ctx, Outcome::kErrorLimit));  // without the two spaces
    SkipRawLines(ctx, pass);
  } else {
    ConsoleLine(ctx, "Complete mail making.");
  }
  if (ctx.invoiceOpen) CloseInvoice(ctx);
}

}  // namespace

bool InDistributionArea(const RunContext& ctx, const std::string& bbs) {
  if (ctx.areaList.empty()) return true;
  // An area admits a BBS whose name ends with it; a BBS name that is only
  // the tail of an area (such as «AS» for «#13.JPN.AS») is outside it.
  for (const AreaEntry& entry : ctx.areaList) {
    const std::string& area = entry.area;
    if (!area.empty() && bbs.size() >= area.size() &&
        bbs.compare(bbs.size() - area.size(), area.size(), area) == 0) {
      return true;
    }
  }
  return false;
}

void RunFileServer(RunContext& ctx, const std::string& path) {
  Pass pass;
  ctx.repliesMade = 0;
  ctx.invoiceOpen = false;
  OrFail(ctx.inputMail.Open(path), "cannot open the input mail", path);
  // StartMessage gives false at the end, and for nothing but blank lines
  // after the last "/EX": those are no message.
  while (StartMessage(ctx)) {
    ctx.requestedName.clear();
    ctx.currentFileName.clear();
    if (ctx.msgType != 'P') {
      ConsoleLine(ctx, Cut("Not personal mail: " + ctx.toBbs));
      SkipNotPersonal(ctx, pass);
      continue;
    }
    HandlePersonal(ctx, pass);
  }
  ctx.inputMail.Close();
  ConsoleLine(ctx, Cut("File Server : " + IntToText(ctx.repliesMade) + " file(s) was made..."));
}
