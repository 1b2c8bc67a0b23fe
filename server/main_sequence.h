// The run of KRV-Server from its command line to its exit code.
#ifndef KRV_SERVER_MAIN_SEQUENCE_H_
#define KRV_SERVER_MAIN_SEQUENCE_H_

#include <string>
#include <vector>

#include "server/run_context.h"

namespace krv {

// The whole run: it installs the exit handler of `ctx` (which must outlive
// the run), reads the command line, the configuration, runs both services
// and returns the exit code of the run (kExitNormal, kExitNotStarted,
// kExitBadSetting). A failure deep inside still ends the process through
// platform::EndRun. The handler stays installed: the caller ends the run
// with the returned code through platform::EndRun, which reports a non-zero
// one.
int MainSequence(RunContext& ctx, const std::vector<std::string>& args);

// MainSequence, then the end of the process with its code.
[[noreturn]] void RunServer(RunContext& ctx, const std::vector<std::string>& args);

}  // namespace krv

#endif  // KRV_SERVER_MAIN_SEQUENCE_H_
