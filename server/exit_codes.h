// The exit codes KRV-Server ends with, for the calling batch file to test.
// An unhandled failure ends with its errno instead, which can equal one of
// these.
#ifndef KRV_SERVER_EXIT_CODES_H_
#define KRV_SERVER_EXIT_CODES_H_

#include "platform/run_end.h"

namespace krv {

// The run finished (a message past the reply cap included), "-L" showed
// the register, or "--help", "-h" or "--version" was answered.
constexpr int kExitNormal = 0;
// The stop marker exists, or KRV.SV is missing: nothing was run. (Root
// that cannot become the station's owner ends with 1 too, kExitNotTheOwner
// of support/station_owner.h.)
constexpr int kExitNotStarted = 1;
// A parameter other than "-L" and "-N", a value line of KRV.SV that is
// not what it must be, a wrong value in LIMITS.SV, or a spool directory
// that holds KRV.SV or shares a folder kept for others (spool_rules.h).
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
