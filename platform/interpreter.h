// The command interpreter named by COMSPEC (normally /bin/sh).
//
// It is started directly (never through another shell) with standard input
// /dev/null and the programs' own standard output and error, flushed first.
// The call waits for its end; its exit status is not used. It runs in a
// process group of its own: when a break key ends the run meanwhile, the
// whole group is ended first (SIGTERM, then SIGKILL after a grace time) and
// waited for, so nothing it started outlives the run.
#ifndef KRV_PLATFORM_INTERPRETER_H_
#define KRV_PLATFORM_INTERPRETER_H_

#include <string>
#include <vector>

namespace platform {

enum class StartResult { kRan, kCannotStart };

// $COMSPEC BATCH ARG... : every argument reaches the batch file as exactly
// one argument, byte for byte.
StartResult RunBatchFile(const std::string& batch_file, const std::vector<std::string>& args);

// $COMSPEC -c COMMAND
StartResult RunCommandLine(const std::string& command);

// Why the last call that returned kCannotStart could not start COMSPEC:
// "COMSPEC unset", "COMSPEC is empty", or "COMSPEC \"/x\": " and the system's
// message (for a name without "/", which is looked for in the current
// directory only, followed by " (not a path such as /bin/sh)").
std::string CannotStartReason();

}  // namespace platform

#endif  // KRV_PLATFORM_INTERPRETER_H_
