// The two file moves between the BBS and the server, under the BBS's locks.
//
// The BBS and the programs beside it share files by one convention: while a
// program uses a file, a lock file of the same name with the extension
// ".lck" (replacing the file's extension, or added when it has none) exists
// beside it, and every other program leaves the file alone until the lock is
// gone. Both moves take that lock, and each moves every message exactly
// once, whatever ends the run and wherever:
//
// - the new contents of the receiving file are written whole under a
//   hidden name of this process beside it and take its place by a rename;
// - a journal beside the giving side (".NAME.export" beside the forward
//   file, ".krv-fbb.import" in the output directory) names those files
//   before they are written ("prepared") and says when they are whole
//   ("committed"); only then does the rename happen, and only after it does
//   the giving side lose what moved (the forward file its first bytes, the
//   output directory its replies), then the journal goes;
// - the next move of the same files finds the journal and, under the lock,
//   undoes a move whose hidden file still exists (nothing has moved) or
//   finishes one whose file took its place;
// - the lock files they make name their process (platform::
//   CreateOwnedLockFile), so one left by a killed krv-fbb is removed by the
//   next one instead of holding the BBS for an hour.
//
// Every step is made durable before the next (a sync), so a power cut
// keeps the rule too.
#ifndef KRV_BBS_FBB_GLUE_H_
#define KRV_BBS_FBB_GLUE_H_

#include <string>
#include <vector>

#include "bbs/exit_codes.h"

namespace krv::fbb {

// "out/ja1srv.txt" gives "out/ja1srv.lck", "mail.in" gives "mail.lck",
// "fwd/ja1srv" gives "fwd/ja1srv.lck". "/" and "\" both end a directory.
std::string LockFileName(const std::string& name);

// How long a move waits for a lock file of the BBS, and how often it looks.
struct LockWait {
  int waitMs = 0;
  int pollMs = 250;
};

// The lock file of the BBS that a process holds, at most one at a time. It
// is removed by Release, by the destructor, and (through the process's exit
// handler, which holds a pointer to it) at an early end of the run; after a
// kill, by the next Take of the same lock.
class BbsLock {
 public:
  BbsLock() = default;
  BbsLock(const BbsLock&) = delete;
  BbsLock& operator=(const BbsLock&) = delete;
  ~BbsLock() { Release(); }

  // Takes the lock file `lock`, trying again every `wait.pollMs` for up to
  // `wait.waitMs` while it exists; one that a krv-fbb left which no longer
  // runs is removed at once. 0, EEXIST when it still existed at the end of
  // the wait, or the errno of another failure.
  int Take(const std::string& lock, LockWait wait);
  // Removes the lock file taken, if any.
  void Release();
  bool Held() const { return !name_.empty(); }

 private:
  std::string name_;  // empty when none is held
};

// What a move did: the exit code krv-fbb ends with and the console lines
// that tell about it.
struct MoveReport {
  int exitCode = kExitOk;
  std::vector<std::string> lines;
};

// Moves every message of the BBS's forward file into the server's input
// mail file (appended, created when missing), converted; a message that
// cannot be converted is appended, as it stood, to `forwardFile` + ".rej"
// instead. The forward file loses the messages last, under its lock, which
// is taken in `lock`; an earlier export of it that ended early is first
// finished or undone.
MoveReport ExportForwardFile(const std::string& forwardFile, const std::string& inputFile,
                             LockWait wait, BbsLock& lock);

// Hands the reply files and the failure report of `outputDir` to the BBS:
// appends them, in ImportOrder, to its import file `mailIn` (created when
// missing) under that file's lock, flushes it, and then deletes them. Each
// reply goes as PrepareReply makes it (a piece of text beginning with "/",
// which the BBS could read as the end of the message or a command, is given
// a leading blank, and reported); one that is empty or incomplete is held
// back: left in place, reported. What is appended starts on a line of its
// own, whatever the last byte of `mailIn`. The import file's lock is taken
// in `lock`; an earlier import from `outputDir` that ended early is first
// finished or undone.
MoveReport ImportReplies(const std::string& outputDir, const std::string& mailIn, LockWait wait,
                         BbsLock& lock);

}  // namespace krv::fbb

#endif  // KRV_BBS_FBB_GLUE_H_
