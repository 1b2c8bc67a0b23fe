// Private files: lstat, open without following links, fstat, read; and the
// durable replacement through a pending file.
#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_ops_report.h"
#include "platform/paths.h"
#include "platform/retrying_io.h"
#include "platform/run_end.h"

namespace platform {
namespace {

// Never gives kMissing: that is the value a PrivateFileRead starts with, kept when lstat finds no
// entry.
PrivateFileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return PrivateFileKind::kFile;
  if (S_ISLNK(mode)) return PrivateFileKind::kLink;
  return PrivateFileKind::kOther;
}

// Syncing a file does not cover its entry in the folder, so a rename or a new name needs this
// second fsync to last through a power cut.
int SyncDirectoryOf(const std::string& path) {
  const std::string directory = DirectoryOf(path);
  UniqueFd dir = OpenRetrying(directory, O_RDONLY | O_DIRECTORY);
  if (!dir.IsOpen()) return errno;
  if (::fsync(dir.Get()) != 0) return errno;
  ReportOp(FileOp::Kind::kFsync, directory);
  return dir.Close();
}

// Makes the pending file whole and durable before its caller renames it. On a failure after the
// open the file is left behind; ReplacePrivateFile removes it.
int WritePending(const std::string& path, const std::string& bytes) {
  // An entry left by an earlier run would make the O_EXCL open below fail with EEXIST. That none
  // is there is the usual case, not an error.
  if (::unlink(path.c_str()) == 0) {
    ReportOp(FileOp::Kind::kUnlink, path);
  } else if (errno != ENOENT) {
    return errno;
  }
  UniqueFd fd =
      OpenRetrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, S_IRUSR | S_IWUSR);
  if (!fd.IsOpen()) return errno;
  ReportOp(FileOp::Kind::kCreate, path);
  // The umask may only take bits away; this makes sure none were added
  // and the owner can still write the next replacement.
  if (::fchmod(fd.Get(), S_IRUSR | S_IWUSR) != 0) return errno;
  if (const int err = WriteAllReported(fd.Get(), path, bytes.data(), bytes.size())) return err;
  if (::fsync(fd.Get()) != 0) return errno;
  ReportOp(FileOp::Kind::kFsync, path);
  return fd.Close();
}

}  // namespace

// Looks twice: lstat on the name, so that a link or a fifo is not opened at all, then fstat on the
// open descriptor, since the name may have changed in between.
PrivateFileRead ReadPrivateFile(const std::string& name, std::size_t maxBytes) {
  CheckBreak();
  PrivateFileRead read;
  const std::string path = HostPath(name);
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) read.err = errno;
    return read;
  }
  read.kind = KindOf(st.st_mode);
  read.permissions = st.st_mode & 07777;
  read.owner = st.st_uid;
  if (read.kind != PrivateFileKind::kFile) return read;
  // O_NONBLOCK: should the name have become a fifo meanwhile, the open
  // must not hang.
  UniqueFd fd = OpenRetrying(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (!fd.IsOpen()) {
    read.err = errno;
    // With O_NOFOLLOW this means that a link took the file's place after the lstat.
    if (read.err == ELOOP) read.kind = PrivateFileKind::kLink;
    return read;
  }
  if (::fstat(fd.Get(), &st) != 0) {
    read.err = errno;
    return read;
  }
  // What the descriptor says replaces what the name said, so kind, permissions and owner belong to
  // the bytes read below.
  read.kind = KindOf(st.st_mode);
  read.permissions = st.st_mode & 07777;
  read.owner = st.st_uid;
  if (read.kind != PrivateFileKind::kFile) return read;
  char block[4096];
  for (;;) {
    const ssize_t n = ReadRetrying(fd.Get(), block, sizeof block);
    if (n < 0) {
      read.err = errno;
      read.bytes.clear();
      return read;
    }
    if (n == 0) break;
    // Tested before the append, so `bytes` never grows past the limit: ten bytes against a limit
    // of 9 fail, against 10 they pass.
    if (read.bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
      read.err = EFBIG;
      read.bytes.clear();
      return read;
    }
    read.bytes.append(block, static_cast<std::size_t>(n));
  }
  return read;
}

int ReplacePrivateFile(const std::string& name, const std::string& pending,
                       const std::string& bytes) {
  CheckBreak();
  const std::string path = HostPath(name);
  const std::string pendingPath = HostPath(pending);
  int err = WritePending(pendingPath, bytes);
  // The rename swaps the name in one step, and only after the pending file was synced and closed
  // without error.
  if (err == 0 && ::rename(pendingPath.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    // `err` already holds the first failure, so an unlink that changes errno does not hide it.
    if (::unlink(pendingPath.c_str()) == 0) ReportOp(FileOp::Kind::kUnlink, pendingPath);
    return err;
  }
  ReportOp(FileOp::Kind::kRename, pendingPath, 0, {}, path);
  // A failure from here on is returned with the new content already standing under `name`.
  return SyncDirectoryOf(path);
}

int CreatePrivateFile(const std::string& name, const std::string& bytes) {
  CheckBreak();
  const std::string path = HostPath(name);
  UniqueFd fd =
      OpenRetrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, S_IRUSR | S_IWUSR);
  if (!fd.IsOpen()) return errno;
  ReportOp(FileOp::Kind::kCreate, path);
  int err = ::fchmod(fd.Get(), S_IRUSR | S_IWUSR) != 0 ? errno : 0;
  if (err == 0) err = WriteAllReported(fd.Get(), path, bytes.data(), bytes.size());
  if (err == 0 && ::fsync(fd.Get()) != 0) err = errno;
  if (err == 0) err = fd.Close();
  if (err != 0) {
    // Only a file this call made can be removed here: an entry that already stood there ended the
    // call at the open, with EEXIST.
    if (::unlink(path.c_str()) == 0) ReportOp(FileOp::Kind::kUnlink, path);
    return err;
  }
  ReportOp(FileOp::Kind::kFsync, path);
  return SyncDirectoryOf(path);
}

}  // namespace platform
