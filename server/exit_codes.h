// The exit codes KRV-Server ends with, for the calling batch file to test.
// An unhandled failure ends with its errno instead, which can equal one of
// these.
#ifndef KRV_SERVER_EXIT_CODES_H_
#define KRV_SERVER_EXIT_CODES_H_

#include "platform/run_end.h"

namespace krv {

// The run finished, or "-L" showed the register.
constexpr int kExitNormal = 0;
// The stop marker exists, or KRV.SV is missing: nothing was run.
constexpr int kExitNotStarted = 1;
// A parameter other than "-L" and "-N", a value line of KRV.SV that is
// not what it must be, or a spool directory that holds KRV.SV.
constexpr int kExitBadSetting = 2;
// A D or P command could not start the command interpreter for PROCESS.BAT.
constexpr int kExitCannotStartBatch = 3;
// An S command could not copy a held file into its reply.
constexpr int kExitCannotCopy = 4;
// Exhausted memory and the break keys end every program alike.
constexpr int kExitOutOfMemory = platform::kExitOutOfMemory;
constexpr int kExitBreak = platform::kExitBreak;

}  // namespace krv

#endif  // KRV_SERVER_EXIT_CODES_H_
