// Lock files shared with other programs on the same machine, and waiting.
//
// A lock file is an empty file whose existence tells cooperating programs
// that another one is using something they share; what it is named and how
// long a program waits for it is their convention, not ours. Only its
// existence counts; its creation is atomic, so of two programs that try at
// once exactly one gets it.
#ifndef KRV_PLATFORM_LOCK_FILE_H_
#define KRV_PLATFORM_LOCK_FILE_H_

#include <string>

namespace platform {

// Creates `name` as a new empty file; fails with EEXIST when anything of that
// name exists already (links are not followed). 0 or the errno of the
// failure. The lock is released with DeleteFile.
[[nodiscard]] int CreateLockFile(const std::string& name);

// Waits `milliseconds` (at least 0). A break key that arrives meanwhile ends
// the run at once (CheckBreak).
void SleepMilliseconds(int milliseconds);

}  // namespace platform

#endif  // KRV_PLATFORM_LOCK_FILE_H_
