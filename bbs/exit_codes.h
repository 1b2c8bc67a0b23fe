// The exit codes krv-fbb ends with, for the batch job (run-krv.sh) to test.
// A failure of the program itself (out of memory, a break key) ends with
// the platform's codes, as in every program.
#ifndef KRV_BBS_EXIT_CODES_H_
#define KRV_BBS_EXIT_CODES_H_

namespace krv::fbb {

// Everything was moved, or there was nothing to move.
constexpr int kExitOk = 0;
// The command line is not krv-fbb's.
constexpr int kExitUsage = 1;
// A lock (the BBS's or the station's) stayed taken; nothing was moved.
constexpr int kExitLockBusy = 2;
// Done, but messages were rejected or replies held back.
constexpr int kExitSetAside = 3;
// A file could not be read, written or deleted.
constexpr int kExitFileError = 4;

}  // namespace krv::fbb

#endif  // KRV_BBS_EXIT_CODES_H_
