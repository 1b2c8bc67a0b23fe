// The two file moves between the BBS and the server, under the BBS's locks.
//
// The BBS and the programs beside it share files by one convention: while a
// program uses a file, a lock file of the same name with the extension
// ".lck" (replacing the file's extension, or added when it has none) exists
// beside it, and every other program leaves the file alone until the lock is
// gone. Both moves take that lock, write and flush the receiving file before
// they empty or delete the giving one, and so never lose a message: a crash
// in between makes the message move twice, never not at all.
#ifndef KRV_BBS_FBB_GLUE_H_
#define KRV_BBS_FBB_GLUE_H_

#include <string>
#include <vector>

namespace fbb {

// The exit codes of krv-fbb.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitLockBusy = 2;   // the lock stayed taken; nothing was moved
constexpr int kExitSetAside = 3;   // done, but messages were rejected or held back
constexpr int kExitFileError = 4;  // a file could not be read, written or deleted

// "out/ja1srv.txt" gives "out/ja1srv.lck", "mail.in" gives "mail.lck",
// "fwd/ja1srv" gives "fwd/ja1srv.lck". "/" and "\" both end a directory.
std::string LockFileName(const std::string& name);

// Takes the lock file `lock`, trying again every `pollMs` for up to `waitMs`
// while it exists. 0, EEXIST when it still existed at the end of the wait,
// or the errno of another failure. A lock taken stays registered until
// ReleaseLock, so that ReleaseHeldLock can remove it at an early end.
int TakeLock(const std::string& lock, int waitMs, int pollMs);
void ReleaseLock();
// For the exit handler: removes the lock that is held, if any.
void ReleaseHeldLock();

// What a move did: its exit code and the console lines that tell about it.
struct Outcome {
  int code = kExitOk;
  std::vector<std::string> lines;
};

// Moves every message of the BBS's forward file into the server's input
// mail file (appended, created when missing), converted; a message that
// cannot be converted is appended, as it stood, to `forwardFile` + ".rej"
// instead. The forward file is emptied last, under its lock.
Outcome ExportForwardFile(const std::string& forwardFile, const std::string& inputFile, int waitMs,
                          int pollMs);

// Hands the reply files and the failure report of `outputDir` to the BBS:
// appends them, in number order, to its import file `mailIn` (created when
// missing) under that file's lock, flushes it, and then deletes them. Each
// reply goes as PrepareReply makes it (a piece of text beginning with "/",
// which the BBS could read as the end of the message or a command, is given
// a leading blank, and reported); one that is empty or incomplete is held
// back: left in place, reported. What is appended starts on a line of its
// own, whatever the last byte of `mailIn`.
Outcome ImportReplies(const std::string& outputDir, const std::string& mailIn, int waitMs,
                      int pollMs);

}  // namespace fbb

#endif  // KRV_BBS_FBB_GLUE_H_
