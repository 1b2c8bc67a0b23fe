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
// - a journal on the BBS's side (".NAME.export" beside the forward file,
//   ".NAME.import" beside the import file) names those files before they
//   are written ("prepared") and says when they are whole ("committed");
//   only then does the rename happen, and only after it does the giving
//   side lose what moved (the forward file its first bytes, the output
//   directory its replies), then the journal goes;
// - the next move of the same files finds the journal and, under the lock,
//   undoes a move whose hidden file still exists (nothing has moved) or
//   finishes one whose file took its place. An undo is itself recorded
//   ("abandoned") before it removes anything, so a kill during a recovery,
//   any number of times, leaves a journal the next move reads rightly;
// - the lock files they make name their process (platform::
//   CreateOwnedLockFile), so one left by a killed krv-fbb is removed by the
//   next one instead of holding the BBS for an hour, also when that one
//   has nothing to move; hidden files a killed krv-fbb left go too.
//
// The station's folders (the input files' and the output directory) may be
// written by the station's user, who is not trusted by the user the moves
// run as: they are opened once, relative folders without following a link
// or leaving by "..", and every file there through the folder's descriptor
// (platform/folder_files.h): a link, a fifo, a folder or a file of another
// owner is never read, followed or waited on, and nothing the moves decide
// by lives there. The journals and the BBS's files are on the BBS's side.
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
// mail file (appended, created when missing, readable by its owner and
// group only), converted; a message that cannot be converted is appended,
// as it stood, to `forwardFile` + ".rej" instead. The forward file loses
// the messages last, under its lock, which is taken in `lock`, by being
// replaced (so a forward file of another owner, the BBS's, needs no write
// permission, only its folder); an earlier export of it that ended early is
// first finished or undone.
MoveReport ExportForwardFile(const std::string& forwardFile, const std::string& inputFile,
                             LockWait wait, BbsLock& lock);

// Hands the reply files and the failure report of `outputDir` to the BBS:
// appends them, in ImportOrder, to its import file `mailIn` (created when
// missing) under that file's lock, flushes it, and then deletes them. Each
// reply goes as PrepareReply makes it (a piece of text beginning with "/",
// which the BBS could read as the end of the message or a command, is given
// a leading blank, and reported); one that is empty or incomplete is held
// back: left in place, reported, as is anything there that is not a regular
// file of the directory's owner (or ours) with one link. One whose first
// line is not the server's send command from one of `senders`
// (SendLineProblem) is set aside: appended with its cause to `mailIn` +
// ".rej" and removed from the output directory, reported. What is appended
// starts on a line of its own, whatever the last byte of `mailIn`. The
// import file's lock is taken in `lock`; an earlier import that ended early
// is first finished or undone; a lock of our own that a killed krv-fbb left
// is removed even when there is nothing to move.
MoveReport ImportReplies(const std::string& outputDir, const std::string& mailIn,
                         const std::vector<std::string>& senders, LockWait wait, BbsLock& lock);

}  // namespace krv::fbb

#endif  // KRV_BBS_FBB_GLUE_H_
