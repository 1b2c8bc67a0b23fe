// The Vacation server: one reply from VACATION.SV for each personal
// message, at most maxVacationMessages times per user, never to mail that
// another server wrote and never to an excluded user.
#include "server/vacation.h"

#include "server/console.h"
#include "server/log.h"
#include "server/mail.h"
#include "server/or_fail.h"
#include "server/reply.h"
#include "server/sender.h"
#include "support/fixed_names.h"
#include "support/text.h"

namespace {

// Reads the body through its "/EX" line (or to the end of the text),
// counting its lines and looking for the server marker in each.
void ReadBody(RunContext& ctx) {
  ctx.lineCount = 0;
  while (!ctx.inputMail.AtEnd()) {
    const std::string line = ctx.inputMail.ReadLine();
    if (line == kEndOfMessage) return;
    CheckServerMarker(ctx, line);
    ctx.lineCount = PlusOne(ctx.lineCount);
  }
}

void AnswerPersonal(RunContext& ctx) {
  ReadSender(ctx);

  if (ctx.logEnabled) {
    LogLine(ctx, Cut("  Vacation: From/To: " + ctx.fromCall + "@" + ctx.fromBbs));
    if (ctx.user.excludedUser) LogLine(ctx, "    Vacation: Except User");
  }
  if (ctx.user.excludedUser) return;
  if (ctx.user.vacationCount < ctx.maxVacationMessages) {
    // The reply first: its "$c" shows the count before the raise.
    WriteReply(ctx, kVacationTemplate, true);
    UserValues counted = ctx.user;
    counted.vacationCount = PlusOne(counted.vacationCount);
    WriteSender(ctx, counted);
  } else {
    ConsoleLine(ctx, Cut(ctx.msgFrom + " ---> Not sent. (Over " +
                         IntToText(ctx.maxVacationMessages) + " times)"));
  }
}

}  // namespace

void CheckServerMarker(RunContext& ctx, const std::string& line) {
  if (PrefixMatch(line, kServerMarker)) ctx.fromServerMail = true;
}

void RunVacationServer(RunContext& ctx, const std::string& path) {
  OrFail(ctx.inputMail.Open(path), "cannot open the input mail", path);
  while (StartMessage(ctx)) {
    ctx.fromServerMail = false;
    ReadBody(ctx);
    if (ctx.fromServerMail) {
      ConsoleLine(ctx, Cut(ctx.msgFrom + " ---> Not sent. (from KRV-Server mail.)"));
    } else if (ctx.msgType != 'P') {
      ConsoleLine(ctx, Cut(ctx.msgFrom + " ---> Not sent. (Not Personal message.)"));
    } else {
      AnswerPersonal(ctx);
    }
  }
  ctx.inputMail.Close();
  ConsoleLine(ctx, "Vacation Server : " + IntToText(ctx.repliesMade) + " file(s) was created...");
}
