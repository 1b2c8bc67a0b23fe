// The activity log LOG.SV and the failure report of an abnormal end: the
// stop marker STOP.SV and the mail SYSOP.000 to the BBS operator.
#include "server/log.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/run_end.h"
#include "server/console.h"
#include "server/exit_codes.h"
#include "server/fixed_names.h"
#include "server/or_fail.h"
#include "support/support.h"

namespace {

// The run whose end ExitHandler reports. The platform's handler takes only
// the exit code, so the context is kept here; it outlives the run.
RunContext* g_run = nullptr;

std::string TwoDigits(int value) {
  return PadLeft(NumberText(static_cast<Int16>(value)), 2, '0');
}

}  // namespace

std::string LogStartLine(const platform::LocalTime& time) {
  return "KRV-Server running at " + NumberText(static_cast<Int16>(time.year)) + "/" +
         TwoDigits(time.month) + "/" + TwoDigits(time.day) + " " + TwoDigits(time.hour) + ":" +
         TwoDigits(time.minute) + ":" + TwoDigits(time.second) + ":";
}

void OpenLog(RunContext& ctx) {
  if (!ctx.logEnabled) return;
  // A read-only LOG.SV fails the existence test, and creating it anew then
  // fails too: an unhandled failure, by design.
  const int err =
      FileExists(kLogName) ? ctx.logFile.Append(kLogName) : ctx.logFile.Create(kLogName);
  OrFail(err);
  ctx.logFile.WriteLine(LogStartLine(platform::Now()));
}

void LogLine(RunContext& ctx, const std::string& line) {
  if (ctx.logEnabled && ctx.logFile.IsOpen()) ctx.logFile.WriteLine(line);
}

void InstallExitHandlerFor(RunContext& ctx) {
  g_run = &ctx;
  ctx.previousExitHandler = platform::InstallExitHandler(&ExitHandler);
}

void ExitHandler(int code) {
  RunContext* ctx = g_run;
  if (ctx != nullptr) platform::InstallExitHandler(ctx->previousExitHandler);
  if (code == kExitNormal || ctx == nullptr) return;

  AlwaysLine("\aKRV-Server will be stop...");
  AlwaysLine("Please tell VANDOR(es OSTREL) about this trouble with errorcode...");
  AlwaysLine(std::string("You should remove a file '") + kStopMarker +
             "' before restart it again.");

  {
    platform::TextWriter marker;
    OrFail(marker.Create(kStopMarker));
    marker.Close();
  }

  // The file name is never cut (a cut host path could name another file);
  // the console line that shows it is a text like any other.
  const std::string report = ctx->outputDir + kReportName;
  AlwaysLine(Cut("Writing " + report));
  {
    platform::TextWriter mail;
    OrFail(mail.Create(report));
    mail.WriteLine("SP SYSOP");
    mail.WriteLine("KRV-Server is something wrong.");
    mail.WriteLine("Now, KRV-Server is stopping for something error.");
    mail.WriteLine("Please maintain your KRV-Server system.");
    mail.WriteLine("***Errorcode=" + std::to_string(code) + ".");
    mail.WriteLine(kEndOfMessage);
    mail.Close();
  }
  AlwaysLine("KRV-Server terminated abnormally.");

  // Keep what the log has received so far: the lines about the messages
  // handled before the failure are what the operator needs to find it. This
  // comes last because a full disk, a likely cause of the failure, can make
  // the flush fail too, and that must not cost the stop marker or the report.
  if (ctx->logFile.IsOpen()) ctx->logFile.Flush();
}
