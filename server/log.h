// The activity log LOG.SV and the failure report of an abnormal end.
#ifndef KRV_SERVER_LOG_H_
#define KRV_SERVER_LOG_H_

#include <string>

#include "platform/clock.h"
#include "platform/text_writer.h"
#include "server/run_context.h"

namespace krv {

// «KRV-Server running at 1995/03/07 09:05:03:»
std::string LogStartLine(const platform::LocalTime& time);

// When logEnabled: writes the start line at the end of LOG.SV (created
// when missing) and attaches the log to the run's journal, which stages
// every later line with the message it belongs to. Otherwise leaves LOG.SV
// alone.
void OpenLog(const ServerConfig& config, RunFiles& files);

// Stages one line of the log for the message being handled, when the log
// is attached (only when logEnabled); it reaches LOG.SV with the message's
// other effects.
void LogLine(RunFiles& files, const std::string& line);

// Installs ExitHandler for the run of `ctx` (which must outlive the run),
// keeping the handler installed before it in ctx.previousExitHandler.
void InstallExitHandlerFor(RunContext& ctx);

// Runs at every end of the run. A non-zero code flushes the log, prints the
// abnormal-end lines, leaves the stop marker ".\STOP.SV" and writes
// config.outputDir + ".\SYSOP.000"; a zero code leaves no trace. The cause of the end
// (platform::LastEndCause) becomes a "Cause: ..." line at the end of LOG.SV
// (when the log is switched on) and before the report's "/EX", and a
// "krv-server: ..." line on standard error. A step that fails does not
// stop the others: its errno becomes the code that the later steps (the
// report) show and that the run ends with. It first re-installs the handler
// it replaced, which the platform then runs after it.
void ExitHandler(int code);

}  // namespace krv

#endif  // KRV_SERVER_LOG_H_
