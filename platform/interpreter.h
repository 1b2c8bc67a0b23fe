// The command interpreter named by COMSPEC (normally /bin/sh).
//
// It is started directly (never through another shell) with standard input
// /dev/null and the programs' own standard output and error, flushed first.
// The call waits for its end; its exit status is not used. It runs in a
// process group of its own: when a break key ends the run meanwhile, the
// whole group is ended first (SIGTERM, then SIGKILL after a grace time) and
// waited for, so nothing it started outlives the run. A lock handed over
// with KeepLockInInterpreter stays held by whatever the interpreter started
// for as long as any of it runs, also after any end of the server.
#ifndef KRV_PLATFORM_INTERPRETER_H_
#define KRV_PLATFORM_INTERPRETER_H_

#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace platform {

enum class StartResult { kRan, kCannotStart };

// $COMSPEC BATCH ARG... : every argument reaches the batch file as exactly
// one argument, byte for byte.
StartResult RunBatchFile(const std::string& batch_file, const std::vector<std::string>& args);

// $COMSPEC -c COMMAND
StartResult RunCommandLine(const std::string& command);

// Every interpreter started from now on gets the held lock `lock` (a
// LockExclusive descriptor, -1 for none) as descriptor 10, not
// close-on-exec, and so does all it starts unless it closes it: the lock
// is not free again before the last of them has ended, whichever way the
// server ended. `lock` must stay open while interpreters are started.
void KeepLockInInterpreter(const UniqueFd& lock);

// Why the last call that returned kCannotStart could not start COMSPEC:
// "COMSPEC unset", "COMSPEC is empty", or "COMSPEC \"/x\": " and the system's
// message (for a name without "/", which is looked for in the current
// directory only, followed by " (not a path such as /bin/sh)").
std::string CannotStartReason();

}  // namespace platform

#endif  // KRV_PLATFORM_INTERPRETER_H_
