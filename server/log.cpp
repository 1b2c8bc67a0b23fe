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
#include "server/reply.h"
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
  const int endingCode = code;

  // The log first: the lines about the messages handled before the failure
  // are what the operator needs to find it, and a full disk must not keep
  // them back while the marker and the report take the last free space.
  // Each step that fails makes its errno the code of the run from there on,
  // so the report, when it can be written, always shows the code the run
  // ends with, and a failed step does not keep the later ones from trying.
  if (ctx->logFile.IsOpen()) {
    if (const int err = ctx->logFile.TryFlush()) code = err;
  }

  AlwaysLine("\aKRV-Server will be stop...");
  AlwaysLine("Please tell VANDOR(es OSTREL) about this trouble with errorcode...");
  AlwaysLine(std::string("You should remove a file '") + kStopMarker +
             "' before restart it again.");

  if (const int err = platform::WriteWholeFile(kStopMarker, "")) code = err;

  // The file name is never cut (a cut host path could name another file);
  // the console line that shows it is a text like any other.
  const std::string report = ctx->outputDir + kReportName;
  AlwaysLine(Cut("Writing " + report));
  // Written under the pending name and renamed into place, so the BBS never
  // imports an empty or partial report. The report replaces one that the
  // BBS has not imported yet: it has a fixed name, and the newest failure
  // is the one the operator must see.
  std::string mail;
  for (const std::string& line :
       {std::string("SP SYSOP"), std::string("KRV-Server is something wrong."),
        std::string("Now, KRV-Server is stopping for something error."),
        std::string("Please maintain your KRV-Server system."),
        "***Errorcode=" + std::to_string(code) + ".", std::string(kEndOfMessage)}) {
    mail += line + "\r\n";  // the text file's line end
  }
  if (const int err = platform::ReplaceWholeFile(report, PendingName(report), mail)) {
    code = err;
  } else {
    AlwaysLine("KRV-Server terminated abnormally.");
  }

  // The handler re-installed above ends the run with the new code.
  if (code != endingCode) platform::EndRun(code);
}
