// Lock files created with O_CREAT | O_EXCL or linked into place with their
// owner's line, flock locks, and an interruptible sleep.
#include "platform/lock_file.h"

#include <dirent.h>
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
  const NameParts parts = SplitName(path, Separators::kHost);
  const std::string hidden =
      parts.folder + "." + parts.rest + "." + std::to_string(static_cast<long>(::getpid()));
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
  const std::string aside = path + "." + ProcessToken() + ".ended";
  if (::rename(path.c_str(), aside.c_str()) != 0) return false;
  ReportOp(FileOp::Kind::kRename, path, 0, {}, aside);
  const bool same = ReadSmallFile(aside, 256) == line;
  if (!same && ::link(aside.c_str(), path.c_str()) == 0) {
    ReportOp(FileOp::Kind::kLink, aside, 0, {}, path);
  }
  if (::unlink(aside.c_str()) == 0) ReportOp(FileOp::Kind::kUnlink, aside);
  return same;
}

bool TokenHasEnded(const std::string& token) {
  long pid = 0;
  char start[32];
  if (std::sscanf(token.c_str(), "%ld-%31s", &pid, start) != 2 || pid <= 0) return false;
  if (token != std::to_string(pid) + "-" + start) return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
  const std::string startNow = StartTime(pid);
  return std::string_view(start) != "-" && startNow != "-" && startNow != start;
}

int RemoveEndedAsides(const std::string& name) {
  const std::string path = HostPath(name);
  const std::string folder = DirectoryOf(path);
  const std::string prefix = SplitName(path, Separators::kHost).rest + ".";
  const std::string suffix = ".ended";
  DIR* stream = ::opendir(folder.c_str());
  if (stream == nullptr) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string entryName = entry->d_name;
    if (entryName.size() <= prefix.size() + suffix.size() ||
        entryName.compare(0, prefix.size(), prefix) != 0 ||
        entryName.compare(entryName.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    const std::string token =
        entryName.substr(prefix.size(), entryName.size() - prefix.size() - suffix.size());
    if (!TokenHasEnded(token)) continue;
    const std::string aside = folder + "/" + entryName;
    if (::unlink(aside.c_str()) == 0) {
      ReportOp(FileOp::Kind::kUnlink, aside);
      ++removed;
    }
  }
  ::closedir(stream);
  return removed;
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

int LockExclusiveAt(int dir, const std::string& name, bool create, LockWait wait, UniqueFd& held) {
  CheckBreak();
  (void)held.Close();
  const int flags =
      O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0);
  int fd = -1;
  for (;;) {
    fd = ::openat(dir, name.c_str(), flags, 0600);
    if (fd >= 0 || errno != EINTR) break;
    CheckBreak();
  }
  if (fd < 0) return errno;
  UniqueFd owned(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  if (st.st_nlink != 1) return EMLINK;
  const int operation = wait == LockWait::kUntilFree ? LOCK_EX : LOCK_EX | LOCK_NB;
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) return errno == EAGAIN ? EWOULDBLOCK : errno;
    CheckBreak();
  }
  held = std::move(owned);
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
