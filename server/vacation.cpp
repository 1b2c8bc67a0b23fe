// The Vacation server: one reply from VACATION.SV for each personal
// message, at most maxVacationMessages times per user, never to mail that
// another server wrote and never to an excluded user.
#include "server/vacation.h"

#include "server/command_parts.h"
#include "server/console.h"
#include "server/log.h"
#include "server/mail.h"
#include "server/or_fail.h"
#include "server/reply_cap.h"
#include "server/reply_writer.h"
#include "server/resume_state.h"
#include "server/sender.h"
#include "support/fixed_names.h"
#include "support/text.h"

namespace krv {

namespace {

// Reads the body through its "/EX" line (or to the end of the text),
// counting its lines into lineCount; true when a line has the server
// marker.
bool ReadBody(platform::TextReader& inputMail, Int16& lineCount) {
  bool fromServerMail = false;
  lineCount = 0;
  while (!inputMail.AtEnd()) {
    const std::string_view line = inputMail.ReadLineView();
    if (line == kEndOfMessage) break;
    if (IsServerMarkerLine(line)) fromServerMail = true;
    lineCount = PlusOne(lineCount);
  }
  return fromServerMail;
}

void AnswerPersonal(MessageParts& parts) {
  const ServerConfig& config = parts.config;
  const MessageHeader& header = parts.message.header;
  UserValues& user = parts.message.user;
  user = ReadSender(config, parts.files, header.fromCall);

  if (config.logEnabled.value) {
    LogLine(parts.files, Cut("  Vacation: From/To: " + header.fromCall + "@" + header.fromBbs));
    if (user.excludedUser) LogLine(parts.files, "    Vacation: Except User");
  }
  if (user.excludedUser) return;
  if (user.vacationCount < config.maxVacationMessages.value) {
    // The reply first: its "$c" shows the count before the raise.
    WriteReply(config, parts.message, parts.command, parts.files, kVacationTemplate,
               ReplyPlace::kOutputDirectory);
    UserValues counted = user;
    counted.vacationCount = PlusOne(counted.vacationCount);
    WriteSender(config, parts.files, header.fromCall, counted);
  } else {
    ConsoleLine(config, Cut(header.msgFrom + " ---> Not sent. (Over " +
                            IntToText(config.maxVacationMessages.value) + " times)"));
  }
}

}  // namespace

bool IsServerMarkerLine(std::string_view line) {
  return PrefixMatch(line, kServerMarker);
}

void RunVacationServer(RunContext& ctx, const std::string& path) {
  platform::TextReader& inputMail = ctx.files.inputMail;
  const MessageHeader& header = ctx.message.header;
  Int16 noErrors = 0;  // the Vacation server counts none
  MessageParts parts{ctx.config, ctx.message, ctx.command, ctx.files};
  OpenPassInput(parts, path, noErrors);
  while (StartMessage(inputMail, ctx.message.header)) {
    StartMessageReplies(ctx.files);
    const bool fromServerMail = ReadBody(inputMail, ctx.message.lineCount);
    if (fromServerMail) {
      ConsoleLine(ctx.config, Cut(header.msgFrom + " ---> Not sent. (from KRV-Server mail.)"));
    } else if (header.msgType != 'P') {
      ConsoleLine(ctx.config, Cut(header.msgFrom + " ---> Not sent. (Not Personal message.)"));
    } else {
      AnswerPersonal(parts);
    }
    EndOfMessage(ctx.message.header, ctx.command, ctx.files, noErrors);
  }
  inputMail.Close();
  ConsoleLine(ctx.config,
              "Vacation Server : " + IntToText(ctx.files.repliesMade) + " file(s) was created...");
}

}  // namespace krv
