// Lock files created with O_CREAT | O_EXCL or linked into place with their
// owner's line, flock locks, and an interruptible sleep.
#include "platform/lock_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/file_ops_report.h"
#include "platform/paths.h"
#include "platform/retrying_io.h"
#include "platform/run_end.h"

namespace platform {
namespace {

// The first `limit` bytes of the file at host path `path`; nothing when it
// cannot be read.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit) {
  const UniqueFd fd = OpenRetrying(path, O_RDONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
  if (!fd.IsOpen()) return std::nullopt;
  std::string bytes(limit, '\0');
  std::size_t got = 0;
  while (got < limit) {
    const ssize_t n = ReadRetrying(fd.Get(), bytes.data() + got, limit - got);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

std::string BootId() {
  std::string id = ReadSmallFile("/proc/sys/kernel/random/boot_id", 64).value_or("");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id.empty() ? "-" : id;
}

// When the process `pid` started, in clock ticks since the boot (field 22
// of its stat line); "-" when that cannot be read.
std::string StartTime(long pid) {
  const std::optional<std::string> stat =
      ReadSmallFile("/proc/" + std::to_string(pid) + "/stat", 1024);
  if (!stat) return "-";
  std::size_t at = stat->rfind(')');  // the command name may hold anything
  if (at == std::string::npos) return "-";
  // Fields 3 to 21 come before it.
  for (int field = 2; field < 22 && at != std::string::npos; ++field) at = stat->find(' ', at + 1);
  if (at == std::string::npos) return "-";
  const std::size_t end = stat->find(' ', at + 1);
  return stat->substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

std::string OwnerLine(const std::string& program) {
  const long pid = static_cast<long>(::getpid());
  return program + " " + std::to_string(pid) + " " + StartTime(pid) + " " + BootId() + "\n";
}

// True when the owner line `line` of `program` names a process that has
// ended: not of this boot, no such process, or one of that id that started
// at another time (the id was given anew).
bool OwnerHasEnded(const std::string& line, const std::string& program) {
  char name[64], start[32], boot[64];
  long pid = 0;
  if (std::sscanf(line.c_str(), "%63s %ld %31s %63s", name, &pid, start, boot) != 4) return false;
  if (program != name || pid <= 0) return false;
  const std::string bootNow = BootId();
  if (std::string_view(boot) != "-" && bootNow != "-" && bootNow != boot) return true;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
  const std::string startNow = StartTime(pid);
  return std::string_view(start) != "-" && startNow != "-" && startNow != start;
}

// How long a wait for a held lock rests between two tries.
constexpr int kLockRetryMs = 20;

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int CreateLockFile(const std::string& name) {
  CheckBreak();
  // Nothing is written, so a failing close loses nothing: the lock exists.
  const std::string path = HostPath(name);
  const UniqueFd fd = OpenRetrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, 0644);
  if (!fd.IsOpen()) return errno;
  ReportOp(FileOp::Kind::kCreate, path);
  return 0;
}

std::string ProcessToken() {
  const long pid = static_cast<long>(::getpid());
  return std::to_string(pid) + "-" + StartTime(pid);
}

int CreateOwnedLockFile(const std::string& name, const std::string& program) {
  CheckBreak();
  const std::string path = HostPath(name);
  const std::string line = OwnerLine(program);
  // An unnamed file, linked into place once it holds the line.
  {
    const UniqueFd fd = OpenRetrying(DirectoryOf(path), O_TMPFILE | O_WRONLY, 0644);
    if (fd.IsOpen()) {
      const std::string reported =
          FileOpsReported() ? UnnamedFileName(DirectoryOf(path)) : std::string();
      ReportOp(FileOp::Kind::kCreate, reported);
      if (const int err = WriteAllReported(fd.Get(), reported, line.data(), line.size()))
        return err;
      const std::string self = "/proc/self/fd/" + std::to_string(fd.Get());
      const bool linked =
          ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
      const int err = errno;
      if (linked) ReportOp(FileOp::Kind::kLink, reported, 0, {}, path);
      ReportOp(FileOp::Kind::kUnlink, reported);
      if (linked) return 0;
      if (err != ENOENT) return err;  // ENOENT: no /proc to name the file by
    }
  }
  // Where the file system has no unnamed files: a hidden file of this
  // process, linked under the lock's name and then removed.
  const std::size_t slash = path.rfind('/');
  const std::string hidden = path.substr(0, slash + 1) + "." +
                             path.substr(slash == std::string::npos ? 0 : slash + 1) + "." +
                             std::to_string(static_cast<long>(::getpid()));
  if (::unlink(hidden.c_str()) == 0) ReportOp(FileOp::Kind::kUnlink, hidden);
  int err = 0;
  {
    const UniqueFd fd = OpenRetrying(hidden, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, 0644);
    if (!fd.IsOpen()) return errno;
    ReportOp(FileOp::Kind::kCreate, hidden);
    err = WriteAllReported(fd.Get(), hidden, line.data(), line.size());
  }
  if (err == 0) {
    if (::link(hidden.c_str(), path.c_str()) != 0) {
      err = errno;
    } else {
      ReportOp(FileOp::Kind::kLink, hidden, 0, {}, path);
    }
  }
  if (::unlink(hidden.c_str()) == 0) ReportOp(FileOp::Kind::kUnlink, hidden);
  return err;
}

bool RemoveLockOfEndedOwner(const std::string& name, const std::string& program) {
  const std::string path = HostPath(name);
  const std::optional<std::string> line = ReadSmallFile(path, 256);
  if (!line || !OwnerHasEnded(*line, program)) return false;
  // Set aside under a name of this process first: of two processes that
  // remove the same lock at once, only one gets it, and should a new lock
  // have been taken in between, it is put back.
  const std::string aside = path + "." + std::to_string(static_cast<long>(::getpid())) + ".ended";
  if (::rename(path.c_str(), aside.c_str()) != 0) return false;
  ReportOp(FileOp::Kind::kRename, path, 0, {}, aside);
  const bool same = ReadSmallFile(aside, 256) == line;
  if (!same && ::link(aside.c_str(), path.c_str()) == 0) {
    ReportOp(FileOp::Kind::kLink, aside, 0, {}, path);
  }
  if (::unlink(aside.c_str()) == 0) ReportOp(FileOp::Kind::kUnlink, aside);
  return same;
}

int LockExclusive(const std::string& name, LockWait wait, UniqueFd& held) {
  CheckBreak();
  (void)held.Close();
  // Read-only is enough for flock, so whoever may open the file may hold the
  // lock: it is created for its owner alone. O_NONBLOCK: a fifo of that name
  // must not hang the open.
  const std::string path = HostPath(name);
  struct stat st;
  const bool created = FileOpsReported() && ::stat(path.c_str(), &st) != 0;
  UniqueFd fd = OpenRetrying(path, O_RDONLY | O_CREAT | O_NOCTTY | O_NONBLOCK, 0600);
  if (!fd.IsOpen()) return errno;
  if (created) ReportOp(FileOp::Kind::kCreate, path);
  // A blocking flock cannot also watch for a break key that comes just
  // before it begins: the lock is tried again and again instead, waiting
  // between tries in a wait that a break key always ends.
  while (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) {
      CheckBreak();
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    if (wait == LockWait::kFailAtOnce) return EWOULDBLOCK;
    WaitReadableOrEnd(-1, kLockRetryMs);
  }
  held = std::move(fd);
  return 0;
}

bool OthersMayOpen(const std::string& name) {
  struct stat st;
  if (::stat(HostPath(name).c_str(), &st) != 0) return false;
  return (st.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0;
}

void SleepMilliseconds(int milliseconds) {
  CheckBreak();
  if (milliseconds <= 0) return;
  WaitReadableOrEnd(-1, milliseconds);
  CheckBreak();
}

}  // namespace platform
