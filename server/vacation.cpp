// The Vacation server: one reply from VACATION.SV for each personal
// message, at most maxVacationMessages times per user, never to mail that
// another server wrote and never to an excluded user.
#include "server/vacation.h"

#include <cstdint>

#include "platform/run_end.h"
#include "register/register.h"
#include "server/console.h"
#include "server/log.h"
#include "server/mail.h"
#include "server/reply.h"

namespace {

constexpr const char* kEndOfMessage = "/EX";
constexpr const char* kTemplate = "VACATION.SV";
constexpr const char* kNotServedMarker = "At First";

Int16 PlusOne(Int16 value) {
  return static_cast<Int16>(static_cast<std::uint16_t>(value) + 1u);
}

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
  const RegisterSettings settings{kNotServedMarker, ctx.defaultInvoice};
  const UserValues user = ReadUser(ctx.fromCall, settings);
  ctx.vacationCount = user.vacationCount;
  ctx.fileServerCount = user.fileServerCount;
  ctx.firstDate = user.firstDate;
  ctx.lastDate = user.lastDate;
  ctx.invoiceOn = user.invoiceOn;
  ctx.excludedUser = user.excludedUser;

  if (ctx.logEnabled) {
    LogLine(ctx, Cut("  Vacation: From/To: " + ctx.fromCall + "@" + ctx.fromBbs));
    if (ctx.excludedUser) LogLine(ctx, "    Vacation: Except User");
  }
  if (ctx.excludedUser) return;
  if (ctx.vacationCount < ctx.maxVacationMessages) {
    // The reply first: its "$c" shows the count before the raise.
    WriteReply(ctx, kTemplate, true);
    WriteUser(ctx.fromCall, PlusOne(ctx.vacationCount), ctx.fileServerCount, ctx.firstDate,
              ctx.invoiceOn, ctx.excludedUser, settings);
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
  const int err = ctx.inputMail.Open(path);
  if (err != 0) platform::Fail(err);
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
