// Lock files shared with other programs on the same machine, and waiting.
//
// Two kinds. An existence lock (CreateLockFile): a lock file is an empty file whose existence tells
// cooperating programs that another one is using something they share; what it is named and how
// long a program waits for it is their convention, not ours. Only its
// existence counts; its creation is atomic, so of two programs that try at
// once exactly one gets it.
//
// An owned lock (CreateOwnedLockFile) is an existence lock whose file also
// names the process that made it, so that a later run of the same program
// can tell that its owner has ended and remove it (RemoveLockOfEndedOwner):
// a lock of a killed process need not stay for the other programs to wait on.
//
// A held lock (LockExclusive): an exclusive flock on a file that stays in
// place. The lock lasts as long as the descriptor is open and goes with it,
// also when the holder is killed, so it never outlives a crashed holder.
#ifndef KRV_PLATFORM_LOCK_FILE_H_
#define KRV_PLATFORM_LOCK_FILE_H_

#include <string>

#include "platform/unique_fd.h"

namespace platform {

// Creates `name` as a new empty file; fails with EEXIST when anything of that
// name exists already (links are not followed). 0 or the errno of the
// failure. The lock is released with DeleteFile.
[[nodiscard]] int CreateLockFile(const std::string& name);

// Creates the lock file `name` as CreateLockFile does, holding a line that
// names `program` and this process (its id, start time and the machine's
// boot), written before the name appears: no one sees the lock without its
// owner. 0, EEXIST when anything of that name exists, or the errno of
// another failure.
[[nodiscard]] int CreateOwnedLockFile(const std::string& name, const std::string& program);

// When `name` is a lock that CreateOwnedLockFile made for `program` and its
// process has ended (or ran before the machine last started), removes it and
// gives true. Any other lock file stays (false): one of another program, one
// whose owner still runs, one that cannot be read.
bool RemoveLockOfEndedOwner(const std::string& name, const std::string& program);

// A word that tells this process from every other of this machine, also
// from an earlier process that had the same id: the id and the start time.
// For names of files that only this process may have made.
std::string ProcessToken();

// True when `token`, a ProcessToken of some process, names one that has
// ended (no such process, or one of that id that started at another time).
// Anything that is no such token gives false.
bool TokenHasEnded(const std::string& token);

// Removes what RemoveLockOfEndedOwner set aside beside the lock `name`
// ("NAME.TOKEN.ended") when a kill ended it before it was done, for every
// TOKEN whose process has ended. The number removed.
int RemoveEndedAsides(const std::string& name);

// Whether LockExclusive waits while another open file holds the lock.
enum class LockWait {
  kFailAtOnce,  // fail with EWOULDBLOCK
  kUntilFree,   // wait; a break key meanwhile ends the run (CheckBreak)
};

// Opens `name` for reading, creating it empty when missing (0600: a read
// is enough to take the lock, so a file that others may open would let any
// of them hold it for ever), and takes an exclusive flock on it, held until
// `held` is closed; `wait` says what happens while another open file holds
// it. 0 with `held` open, or the errno of the failure with `held` closed.
// The descriptor is close-on-exec, so no started program keeps the lock,
// except the command interpreter when it is handed over to it
// (KeepLockInInterpreter).
[[nodiscard]] int LockExclusive(const std::string& name, LockWait wait, UniqueFd& held);

// LockExclusive for the lock file `name` of the open folder `dir`, which
// another user may write: the file is opened without following a link and
// without waiting (O_NOFOLLOW, O_NONBLOCK), must be a regular file with one
// link, and is created (0600) only when `create` says so. 0; EWOULDBLOCK
// when another holds it and `wait` says to fail at once; ELOOP, EINVAL
// (no regular file) or EMLINK for what was planted there; ENOENT when it is
// missing and not to be created; or the errno of another failure.
[[nodiscard]] int LockExclusiveAt(int dir, const std::string& name, bool create, LockWait wait,
                                  UniqueFd& held);

// True when users other than its owner may open the existing file `name`
// (a group or other read or write bit), so that any of them can take a
// held lock on it. Changes nothing; a missing file gives false.
bool OthersMayOpen(const std::string& name);

// Waits `milliseconds` (at least 0). A break key that arrives meanwhile ends
// the run at once (CheckBreak).
void SleepMilliseconds(int milliseconds);

}  // namespace platform

#endif  // KRV_PLATFORM_LOCK_FILE_H_
