// The activity log LOG.SV and the failure report of an abnormal end: the
// stop marker STOP.SV and the mail SYSOP.000 to the BBS operator.
#include "server/log.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/durable_ops.h"
#include "platform/hidden_files.h"
#include "platform/run_end.h"
#include "platform/whole_files.h"
#include "server/console.h"
#include "server/exit_codes.h"
#include "server/or_fail.h"
#include "server/run_journal.h"
#include "server/transaction.h"
#include "support/file_exists.h"
#include "support/fixed_names.h"
#include "support/text.h"

namespace krv {

namespace {

// The run whose end ExitHandler reports. The platform's handler takes only
// the exit code, so the context is kept here; it outlives the run.
RunContext* g_run = nullptr;

// «cannot open the template: VACATION.SV: No such file or directory (exit
// code 2)»; a code without a recorded cause is still told.
std::string CauseLine(const platform::EndCause& cause, int code) {
  std::string text = platform::EndCauseText(cause);
  if (text.empty()) text = "the run failed";
  return text + " (exit code " + std::to_string(code) + ")";
}

std::string TwoDigits(int value) {
  return PadLeft(NumberText(static_cast<Int16>(value)), 2, '0');
}

// The report of a non-zero end (see ExitHandler); the code the run ends
// with, which a failed step changes to its errno.
int ReportAbnormalEnd(const ServerConfig& config, RunFiles& files, int code) {
  // What ended the run, told on standard error, as the report's last line
  // and as the log's last line. A step below that fails names itself first,
  // followed by the failure it was reporting.
  platform::EndCause last = platform::LastEndCause();
  std::string cause = CauseLine(last, code);
  const auto stepFailed = [&](int err, const char* what, const std::string& file) {
    const bool sameFailure = err == last.err && file == last.file;
    code = err;
    if (sameFailure) return;  // the log that failed once fails again
    last = platform::EndCause{};
    last.what = what;
    last.file = file;
    last.err = err;
    cause = CauseLine(last, err) + ", after " + cause;
  };

  // The log first: the lines about the messages handled before the failure
  // are what the operator needs to find it, and a full disk must not keep
  // them back while the marker and the report take the last free space.
  // Each step that fails (but the log's Cause line, which only records the
  // end) makes its errno the code of the run from there on,
  // so the report, when it can be written, always shows the code the run
  // ends with, and a failed step does not keep the later ones from trying.
  // The cause goes to the log also when the run ended before opening it,
  // once the configuration has switched the log on: LOG.SV keeps the record
  // of every failure after the marker and the report are gone.
  // The messages completed before the failing one are committed with their
  // log lines; what the failing message staged is dropped, so the next run
  // handles it from its start. A journal that a failed commit left broken,
  // or whose commit this end interrupted, commits nothing more.
  bool logWritable = config.logEnabled.value;
  Journal& journal = RunJournal::Of(files);
  files.transaction.Drop();
  // A failure (not the break key) at the handled point is counted there: a
  // message that ends two runs in a row is set aside by the next one.
  if (code != kExitBreak) journal.NoteFailedEnd();
  if (!journal.broken() && !journal.busy()) {
    if (const int err = journal.Commit()) {
      stepFailed(err, "cannot write the journal", journal.name());
      logWritable = false;
    }
  }
  // The replies the failing message linked under their names: no record
  // keeps them (the next run would remove them), and the BBS must not take
  // them before the message is answered again. One that stays is removed
  // by the next run.
  // What the failing message removed comes back (a restart would do it),
  // before what it made goes (a file it made and S set aside goes too).
  files.transaction.UndoDropped();
  // The Cause line only records the end: when it cannot be written, the
  // operator hears of that on standard error, and the exit code and the
  // report stay those of the failure that ended the run.
  if (logWritable) {
    const int err = platform::AppendToFile(kLogName, "Cause: " + cause + "\r\n");
    // A log that failed once and ended the run fails again: its cause is told already.
    if (err != 0 && !(err == last.err && last.file == kLogName)) {
      platform::ConsoleFlush();
      platform::ErrorLine(
          "krv-server: " +
          platform::EndCauseText(platform::EndCause{"cannot write the Cause line", kLogName, err}) +
          "; the run still ends with exit code " + std::to_string(code));
    }
  }

  AlwaysLine("\aKRV-Server will be stop...");
  AlwaysLine("Please tell VANDOR(es OSTREL) about this trouble with errorcode...");
  AlwaysLine(std::string("You should remove a file '") + kStopMarker +
             "' before restart it again.");

  if (const int err = platform::WriteWholeFile(kStopMarker, "")) {
    stepFailed(err, "cannot write the stop marker", kStopMarker);
  }

  // The file name is never cut (a cut host path could name another file);
  // the console line that shows it is a text like any other.
  const std::string report = config.outputDir.value + kReportName;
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
        "***Errorcode=" + std::to_string(code) + ".", "Cause: " + cause,
        std::string(kEndOfMessage)}) {
    mail += line + "\r\n";  // the text file's line end
  }
  if (const int err = platform::ReplaceWholeFile(report, platform::PendingName(report), mail)) {
    stepFailed(err, "cannot write the failure report", report);
  } else {
    AlwaysLine("KRV-Server terminated abnormally.");
  }

  // After the console lines, so that on a terminal it is the last one seen.
  platform::ConsoleFlush();
  platform::ErrorLine("krv-server: " + cause);

  return code;
}

}  // namespace

std::string LogStartLine(const platform::LocalTime& time) {
  return "KRV-Server running at " + NumberText(static_cast<Int16>(time.year)) + "/" +
         TwoDigits(time.month) + "/" + TwoDigits(time.day) + " " + TwoDigits(time.hour) + ":" +
         TwoDigits(time.minute) + ":" + TwoDigits(time.second) + ":";
}

void OpenLog(const ServerConfig& config, RunFiles& files) {
  if (!config.logEnabled.value) return;
  // A read-only LOG.SV fails the existence test, and creating it anew then
  // fails too: an unhandled failure, by design.
  platform::TextWriter logFile;
  const int err = FileExists(kLogName) ? logFile.Append(kLogName) : logFile.Create(kLogName);
  OrFail(err, "cannot open the log", kLogName);
  logFile.WriteLine(LogStartLine(platform::Now()));
  OrFail(logFile.TryFlush(), "cannot write the log", kLogName);
  logFile.Close();
  Journal& journal = RunJournal::Of(files);
  OrFail(journal.AttachLog(kLogName), "cannot open the log", kLogName);
  // The start line is on stable storage before a record places lines after it.
  journal.NotePlace(kLogName);
}

void LogLine(RunFiles& files, const std::string& line) {
  files.transaction.AppendLog(line);
}

void InstallExitHandlerFor(RunContext& ctx) {
  g_run = &ctx;
  ctx.previousExitHandler = platform::InstallExitHandler(&ExitHandler);
}

void ExitHandler(int code) {
  RunContext* ctx = g_run;
  if (ctx != nullptr) platform::InstallExitHandler(ctx->previousExitHandler);
  if (code == kExitNormal || ctx == nullptr) return;
  const int endingCode = ReportAbnormalEnd(ctx->config, ctx->files, code);
  // The handler re-installed above ends the run with the new code.
  if (endingCode != code) platform::EndRun(endingCode);
}

}  // namespace krv
