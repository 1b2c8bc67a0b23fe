// The File server's pass over its input mail file: every personal message
// is read, its command lines are echoed and dispatched by their first
// character, and the sender's register entry is written back.
#include "server/file_server.h"

#include "server/command_parts.h"
#include "server/console.h"
#include "server/distribution_commands.h"
#include "server/info_commands.h"
#include "server/invoice.h"
#include "server/log.h"
#include "server/mail.h"
#include "server/maintenance_commands.h"
#include "server/or_fail.h"
#include "server/reply_cap.h"
#include "server/resume_state.h"
#include "server/sender.h"
#include "server/share.h"
#include "support/fixed_names.h"
#include "support/text.h"

namespace krv {

namespace {

// The values of one pass; errorCount counts over every message of it.
struct Pass {
  Text commandLine;
  Int16 errorCount = 0;
};

// The next candidate command line: a line holding "-" or ":" anywhere is
// passed over without a trace. At the end of the input it is empty.
// Where the line begins is kept for "!" (the journal names a begun command
// line by its offset).
void NextCommandLine(platform::TextReader& inputMail, CommandState& command, Pass& pass) {
  command.lineOffset = inputMail.Offset();
  pass.commandLine = inputMail.ReadLine();
  while (CharInText(pass.commandLine, '-') || CharInText(pass.commandLine, ':')) {
    command.lineOffset = inputMail.Offset();
    pass.commandLine = inputMail.ReadLine();
  }
}

// The line as echoed and logged: for U and "!" everything from the third
// word on (the password, or a code typed in two groups, "541 426") is
// shown as eight asterisks; every other byte stays.
std::string ShownLine(const std::string& line, char firstChar) {
  if (firstChar != 'U' && firstChar != 'u' && firstChar != '!') return line;
  std::size_t pos = 0;
  std::size_t start = 0;
  for (int word = 0; word < 3; ++word) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    start = pos;
    while (pos < line.size() && line[pos] != ' ') ++pos;
  }
  if (start == pos) return line;  // no password word to hide
  const std::size_t end = line.find_last_not_of(' ') + 1;
  return line.substr(0, start) + "********" + line.substr(end);
}

// What follows the second word of a U or "!" line: the password, or the
// PIN and code of a one-time password (which may hold one blank).
std::string PasswordText(const std::string& line) {
  std::size_t pos = 0;
  for (int word = 0; word < 2; ++word) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    while (pos < line.size() && line[pos] != ' ') ++pos;
  }
  return line.substr(pos);
}

void NotUnderstood(CommandParts& parts, Pass& pass) {
  ConsoleLine(parts.config, Cut(parts.message.header.fromCall +
                                " : Can't Understand command : " + pass.commandLine + "..."));
  pass.errorCount = PlusOne(pass.errorCount);
  parts.invoice.Result(Outcome::kNotAccepted);
}

// Carries out one non-empty command line. True when it was an upload,
// which read the rest of the message, accepted or not.
bool CarryOut(CommandParts& parts, Pass& pass, const std::string& first, const std::string& second,
              const std::string& third) {
  const std::string shown = ShownLine(pass.commandLine, first[0]);
  if (parts.message.user.invoiceOn) parts.invoice.Line(Cut(shown + ":"));
  LogLine(parts.files, Cut("    [" + shown + "]"));
  parts.command.commandLetter = ' ';
  switch (UpperChar(first[0])) {
    case 'W':
    case 'F':
      ListCommand(parts, first, second);
      break;
    case 'H':
      HelpCommand(parts);
      break;
    case 'I':
      InfoCommand(parts);
      break;
    case 'D':
      // Nothing is removed from the spool for D.
      DistributeCommand(parts, first, second, "*.*");
      break;
    case 'P':
      DistributeCommand(parts, first, second, third);
      break;
    case 'S':
      SendHeldCommand(parts, second, third);
      break;
    case 'U':
      return UploadCommand(parts, second, PasswordText(Cut(pass.commandLine)));
    case '!':
      ExecuteCommand(parts, second, PasswordText(Cut(pass.commandLine)));
      break;
    case 'R':
      InvoiceSwitchCommand(parts.message, parts.invoice, first);
      break;
    default:
      NotUnderstood(parts, pass);
      break;
  }
  return false;
}

// The command lines of a personal message of a sender who is not excluded.
// The last line of the input is never carried out: the end is tested after
// each read.
void CarryOutCommands(CommandParts& parts, Pass& pass) {
  platform::TextReader& inputMail = parts.files.inputMail;
  parts.message.lineCount = 0;
  NextCommandLine(inputMail, parts.command, pass);
  while (!inputMail.AtEnd() && pass.commandLine != kEndOfMessage &&
         pass.errorCount != parts.config.maxErrors.value &&
         !parts.files.messageReplies.capReached) {
    std::string first, second, third;
    SplitThree(pass.commandLine, first, second, third);
    if (!first.empty() && CarryOut(parts, pass, first, second, third)) return;
    NextCommandLine(inputMail, parts.command, pass);
  }
}

void SkipNotPersonal(platform::TextReader& inputMail, CommandState& command, Pass& pass) {
  do {
    NextCommandLine(inputMail, command, pass);
  } while (pass.commandLine != kEndOfMessage && !inputMail.AtEnd());
}

// Every line up to "/EX", "-" and ":" lines included.
void SkipRawLines(platform::TextReader& inputMail, Pass& pass) {
  while (pass.commandLine != kEndOfMessage && !inputMail.AtEnd()) {
    pass.commandLine = inputMail.ReadLine();
  }
}

void HandlePersonal(CommandParts& parts, Pass& pass) {
  const MessageHeader& header = parts.message.header;
  parts.command.distributionAllowed = InDistributionArea(parts.config.areaList, header.fromBbs);
  parts.message.user = ReadSender(parts.config, parts.files, header.fromCall);
  StartMessageShare(parts.config, parts.message, parts.files);

  LogLine(parts.files, Cut("  From/To: " + header.fromCall + "@" + header.fromBbs));
  if (parts.message.user.excludedUser) {
    LogLine(parts.files, "    Except User");
    pass.commandLine.clear();
    SkipRawLines(parts.files.inputMail, pass);
  } else {
    CarryOutCommands(parts, pass);
    if (parts.files.messageReplies.capReached) {
      SkipRawLines(parts.files.inputMail, pass);  // the rest is not carried out
      TellReplyCapReached(parts.config, parts.message.header, parts.files, parts.invoice);
    }
  }

  // The message keeps the count read: later result lines show it.
  UserValues counted = parts.message.user;
  counted.fileServerCount = PlusOne(counted.fileServerCount);
  WriteSender(parts.config, parts.files, header.fromCall, counted);

  if (pass.errorCount == parts.config.maxErrors.value) {
    ConsoleLine(parts.config, "Error counts was exceed... No more processing. ");
    parts.invoice.Line("");
    parts.invoice.Line(
        parts.config.replyText(Outcome::kErrorLimit).value);  // without the two spaces
    SkipRawLines(parts.files.inputMail, pass);
  } else {
    ConsoleLine(parts.config, "Complete mail making.");
  }
  AddShareLine(parts.message, parts.invoice);
  if (parts.invoice.IsOpen()) parts.invoice.Close();
}

}  // namespace

bool InDistributionArea(const std::vector<AreaEntry>& areaList, const std::string& bbs) {
  if (areaList.empty()) return true;
  // An area admits a BBS whose name ends with it; a BBS name that is only
  // the tail of an area (such as «AS» for «#13.JPN.AS») is outside it.
  for (const AreaEntry& entry : areaList) {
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
  ctx.files.repliesMade = 0;
  ctx.invoice.invoiceOpen = false;
  MessageParts parts{ctx.config, ctx.message, ctx.command, ctx.files};
  OpenPassInput(parts, path, pass.errorCount);
  // StartMessage gives false at the end, and for nothing but blank lines
  // after the last "/EX": those are no message.
  while (StartMessage(ctx.files.inputMail, ctx.message.header)) {
    StartMessageReplies(ctx.files);
    ctx.command.requestedName.clear();
    ctx.command.currentFileName.clear();
    if (ctx.message.header.msgType != 'P') {
      ConsoleLine(ctx.config, Cut("Not personal mail: " + ctx.message.header.toBbs));
      SkipNotPersonal(ctx.files.inputMail, ctx.command, pass);
    } else {
      // The message's invoice is written only through its sink.
      InvoiceSink invoice(ctx.config, ctx.message, ctx.command, ctx.files, ctx.invoice);
      CommandParts commandParts{parts, invoice};
      HandlePersonal(commandParts, pass);
    }
    EndOfMessage(ctx.message.header, ctx.command, ctx.files, pass.errorCount);
  }
  ctx.files.inputMail.Close();
  ConsoleLine(ctx.config,
              Cut("File Server : " + IntToText(ctx.files.repliesMade) + " file(s) was made..."));
}

}  // namespace krv
