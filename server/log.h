// The activity log LOG.SV and the failure report of an abnormal end.
#ifndef KRV_SERVER_LOG_H_
#define KRV_SERVER_LOG_H_

#include <string>

#include "platform/clock.h"
#include "server/run_context.h"

// «KRV-Server running at 1995/03/07 09:05:03:»
std::string LogStartLine(const platform::LocalTime& time);

// Opens (or creates) LOG.SV at its end and writes the start line, when
// logEnabled; otherwise leaves LOG.SV alone.
void OpenLog(RunContext& ctx);

// Writes one line to the open log when logEnabled.
void LogLine(RunContext& ctx, const std::string& line);

// Installs ExitHandler for the run of `ctx` (which must outlive the run),
// keeping the handler installed before it in ctx.previousExitHandler.
void InstallExitHandlerFor(RunContext& ctx);

// Runs at every end of the run. A non-zero code prints the abnormal-end
// lines, leaves the stop marker ".\STOP.SV" and writes outputDir +
// ".\SYSOP.000"; a zero code leaves no trace. It first re-installs the
// handler it replaced, which the platform then runs after it: also when a
// step of the report fails, since that failure ends the run anew from the
// re-installed handler, with the failure's errno.
void ExitHandler(int code);

#endif  // KRV_SERVER_LOG_H_
