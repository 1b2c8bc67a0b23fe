// The opens and creates every kind of file shares; see file_access.h.
#include "platform/file_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_ops_report.h"
#include "platform/paths.h"
#include "platform/retrying_io.h"
#include "platform/run_end.h"
#include "platform/written_places.h"

namespace platform {

// The DOS read-only attribute: a regular file without its owner write bit.
bool IsReadOnly(const struct stat& st) {
  return S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR);
}

// 0, or EACCES when `path` names a read-only file (links followed).
int CheckWritable(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && IsReadOnly(st)) return EACCES;
  return 0;
}

// Creates `path` (emptying an existing file) with `access` (O_WRONLY or
// O_RDWR); a closed owner with errno set on failure. A new name needs no
// read-only test, so that is tried first: most files the system creates are
// new.
UniqueFd CreateRetrying(const std::string& path, int access) {
  UniqueFd fd = OpenRetrying(path, access | O_CREAT | O_EXCL | O_NOCTTY);
  if (fd.IsOpen()) {
    NoteEntry(path);
    ReportOp(FileOp::Kind::kCreate, path);
  }
  if (fd.IsOpen() || errno != EEXIST) return fd;
  if (const int err = CheckWritable(path)) {
    errno = err;
    return fd;
  }
  fd = OpenRetrying(path, access | O_CREAT | O_TRUNC | O_NOCTTY);
  if (fd.IsOpen()) {
    NoteEntry(path);
    NoteFile(path);
    ReportOp(FileOp::Kind::kTruncate, path, 0);
  }
  return fd;
}

UniqueFd OpenForWriting(const std::string& path, int flags) {
  if (const int err = CheckWritable(path)) {
    errno = err;
    return UniqueFd();
  }
  NoteFile(path);
  return OpenRetrying(path, flags | O_NOCTTY);
}

// `name` opened for reading and writing when it exists for the system: a
// regular file (links followed) that is not read-only and opens. Otherwise a
// closed owner. errno is left as it was.
UniqueFd OpenIfExistsForSystem(const std::string& name) {
  CheckBreak();
  const int saved = errno;
  const std::string path = HostPath(name);
  UniqueFd fd;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !IsReadOnly(st)) {
    // Non-blocking: the name could turn into a fifo between stat and open.
    fd = OpenRetrying(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
  }
  errno = saved;
  return fd;
}

// Takes `fd` as the descriptor of an open file: 0, or the errno of the open
// that failed to give one.
int Adopt(UniqueFd& owner, UniqueFd fd) {
  if (!fd.IsOpen()) return errno;
  owner = std::move(fd);
  return 0;
}

// fsync that tolerates descriptors which cannot be synced (pipes, devices).
void SyncFd(int fd, const std::string& name) {
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) Fail(errno, "cannot sync", name);
}

}  // namespace platform
