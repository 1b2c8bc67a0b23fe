// Journal file operations on POSIX descriptors, each change reported to
// the file-operation sink after the system made it.
#include "platform/durable_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/file_ops_report.h"
#include "platform/hidden_files.h"
#include "platform/paths.h"
#include "platform/retrying_io.h"
#include "platform/run_end.h"

namespace platform {
namespace {

// Small helpers for opening, writing and syncing carry the public calls, which map a name with
// HostPath, work on a descriptor owned by UniqueFd, and return at the first failing step with its
// errno. Changes are passed to ReportOp only once the system call has succeeded, so a failed step
// leaves no report of itself. Durability rests on order: file data is flushed before a rename
// exposes it, and the directory is flushed last, because a new or changed name lives there and not
// in the file.
constexpr std::size_t kReadBlock = 64 * 1024;

int PwriteAll(int fd, std::uint64_t offset, const std::string& bytes) {
  // The qualification is needed: inside the unnamed namespace a plain PwriteAll would find only
  // this three-argument overload.
  return platform::PwriteAll(fd, offset, bytes.data(), bytes.size());
}

// fdatasync, tolerating descriptors that cannot be synced.
int SyncData(int fd) {
  if (::fdatasync(fd) != 0 && errno != EINVAL && errno != EROFS) return errno;
  return 0;
}

int SyncDirectory(const std::string& dir) {
  // O_DIRECTORY makes the open fail if the path is anything but a directory.
  UniqueFd fd = OpenRetrying(dir, O_RDONLY | O_DIRECTORY);
  if (!fd.IsOpen()) return errno;
  if (::fsync(fd.Get()) != 0 && errno != EINVAL && errno != EROFS) return errno;
  ReportOp(FileOp::Kind::kFsync, dir);
  return fd.Close();
}

// Opens `path` for writing; creates it when missing, reporting the create.
UniqueFd OpenOrCreate(const std::string& path, int flags, bool& created) {
  created = false;
  UniqueFd fd = OpenRetrying(path, flags | O_WRONLY | O_NOCTTY);
  if (fd.IsOpen() || errno != ENOENT) return fd;
  // O_EXCL makes success proof that this call made the file, so `created` and the reported create
  // are never claimed for a file that already existed.
  fd = OpenRetrying(path, flags | O_WRONLY | O_NOCTTY | O_CREAT | O_EXCL, kNewFileMode);
  if (fd.IsOpen()) {
    created = true;
    ReportOp(FileOp::Kind::kCreate, path);
  }
  return fd;
}

}  // namespace

int ReadWholeFile(const std::string& name, std::string& out) {
  out.clear();
  UniqueFd fd = OpenRetrying(HostPath(name), O_RDONLY | O_NOCTTY);
  if (!fd.IsOpen()) return errno;
  std::vector<char> block(kReadBlock);
  for (;;) {
    const ssize_t n = ReadRetrying(fd.Get(), block.data(), block.size());
    // `out` keeps the blocks read before the failure, so it counts only when the result is 0.
    if (n < 0) return errno;
    if (n == 0) break;
    out.append(block.data(), static_cast<std::size_t>(n));
  }
  return fd.Close();
}

int ReadFilePart(const std::string& name, std::uint64_t offset, std::size_t size,
                 std::string& out) {
  out.assign(size, '\0');
  UniqueFd fd = OpenRetrying(HostPath(name), O_RDONLY | O_NOCTTY);
  if (!fd.IsOpen()) return errno;
  std::size_t done = 0;
  if (const int err = PreadAll(fd.Get(), offset, out.data(), size, done)) return err;
  // Cuts the zero padding a short file leaves: 10 bytes asked from offset 2 of a 6-byte file give
  // done = 4.
  out.resize(done);
  return fd.Close();
}

int FileLength(const std::string& name, std::uint64_t& length) {
  struct stat st;
  if (::stat(HostPath(name).c_str(), &st) != 0) return errno;
  length = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

int AppendAndSync(const std::string& name, const std::string& bytes) {
  const std::string path = HostPath(name);
  bool created = false;
  UniqueFd fd = OpenOrCreate(path, 0, created);
  if (!fd.IsOpen()) return errno;
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0) return errno;
  // The record goes to the size seen here, without O_APPEND, so the report can name the exact
  // offset; another writer appending in between would be overwritten.
  const auto end = static_cast<std::uint64_t>(st.st_size);
  if (const int err = PwriteAll(fd.Get(), end, bytes)) return err;
  ReportOp(FileOp::Kind::kWrite, path, end, bytes);
  if (const int err = SyncData(fd.Get())) return err;
  ReportOp(FileOp::Kind::kFsync, path);
  if (const int err = fd.Close()) return err;
  // Only a new file needs its directory flushed; without that, a crash could lose the name
  // although the data was synced.
  return created ? SyncDirectory(DirectoryOfName(name)) : 0;
}

int WriteAt(const std::string& name, std::uint64_t offset, const std::string& bytes,
            bool cutAfter) {
  const std::string path = HostPath(name);
  bool created = false;
  UniqueFd fd = OpenOrCreate(path, 0, created);
  if (!fd.IsOpen()) return errno;
  if (const int err = PwriteAll(fd.Get(), offset, bytes)) return err;
  ReportOp(FileOp::Kind::kWrite, path, offset, bytes);
  if (cutAfter) {
    // Two bytes at offset 4 give end = 6, whatever the length before, so repeating the call gives
    // the same file.
    const std::uint64_t end = offset + bytes.size();
    if (::ftruncate(fd.Get(), static_cast<off_t>(end)) != 0) return errno;
    ReportOp(FileOp::Kind::kTruncate, path, end);
  }
  return fd.Close();
}

int WritePiecesAt(const std::string& name, std::span<const FilePiece> pieces) {
  const std::string path = HostPath(name);
  bool created = false;
  UniqueFd fd = OpenOrCreate(path, 0, created);
  if (!fd.IsOpen()) return errno;
  for (const FilePiece& piece : pieces) {
    if (const int err =
            platform::PwriteAll(fd.Get(), piece.offset, piece.bytes.data(), piece.bytes.size())) {
      // Earlier pieces stay written and reported.
      return err;
    }
    ReportOp(FileOp::Kind::kWrite, path, piece.offset, piece.bytes);
  }
  return fd.Close();
}

int RenameIfAbsent(const std::string& from, const std::string& to) {
  const std::string fromPath = HostPath(from);
  const std::string toPath = HostPath(to);
  // The exclusive rename, a link, or (with neither) the name reserved by an
  // exclusive create and the rename onto it: never a replacement.
  const int err = NamePendingFile(fromPath, toPath);
  if (err == 0) return 0;
  const bool fromLeft = ::access(fromPath.c_str(), F_OK) == 0;
  if (err == EEXIST) {
    // Done before; or a reservation that an end came between: `to` still
    // the empty file made for it, `from` still waiting.
    struct stat target;
    // lstat looks at the entry itself, so a symbolic link to an empty file is not taken for a
    // reservation. A `to` that has content or is not a regular file stays as it is, and the result
    // is still 0.
    if (fromLeft && ::lstat(toPath.c_str(), &target) == 0 && S_ISREG(target.st_mode) &&
        target.st_size == 0) {
      if (::rename(fromPath.c_str(), toPath.c_str()) != 0) return errno;
      ReportOp(FileOp::Kind::kRename, fromPath, 0, {}, toPath);
    }
    return 0;
  }
  // A missing `from` was renamed before or never made; a missing directory
  // of `to` is a failure.
  if (err == ENOENT) return fromLeft ? ENOENT : 0;
  return err;
}

int RemoveIfPresent(const std::string& name) {
  const std::string path = HostPath(name);
  if (::unlink(path.c_str()) != 0) return errno == ENOENT ? 0 : errno;
  ReportOp(FileOp::Kind::kUnlink, path);
  return 0;
}

int ReplaceAndSync(const std::string& name, const std::string& pending, const std::string& bytes) {
  const std::string path = HostPath(name);
  const std::string pendingPath = HostPath(pending);
  // Writing at offset 0 does not shorten a file, so a leftover goes first: 3 new bytes over 10 old
  // ones would keep 7 stale bytes.
  if (::unlink(pendingPath.c_str()) == 0) ReportOp(FileOp::Kind::kUnlink, pendingPath);
  bool created = false;
  UniqueFd fd = OpenOrCreate(pendingPath, 0, created);
  if (!fd.IsOpen()) return errno;
  int err = PwriteAll(fd.Get(), 0, bytes);
  if (err == 0) {
    ReportOp(FileOp::Kind::kWrite, pendingPath, 0, bytes);
    err = SyncData(fd.Get());
  }
  if (err == 0) ReportOp(FileOp::Kind::kFsync, pendingPath);
  const int closeErr = fd.Close();
  // The earliest error wins, and the rename happens only if write, sync and close all succeeded;
  // otherwise `name` keeps its old content.
  if (err == 0) err = closeErr;
  if (err == 0 && ::rename(pendingPath.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    if (::unlink(pendingPath.c_str()) == 0) ReportOp(FileOp::Kind::kUnlink, pendingPath);
    return err;
  }
  ReportOp(FileOp::Kind::kRename, pendingPath, 0, {}, path);
  // A failure here comes after the rename, so `name` already holds the new bytes.
  return SyncDirectory(DirectoryOfName(name));
}

int SyncPlaces(const std::set<std::string>& places) {
  std::vector<dev_t> flushed;
  for (const std::string& place : places) {
    const std::string path = HostPath(place);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;
      return errno;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
    bool seen = false;
    // Three places on two devices cost two syncfs calls.
    for (const dev_t dev : flushed) seen = seen || dev == st.st_dev;
    if (seen) continue;
    // O_NONBLOCK keeps the open from waiting should a FIFO have taken the place since the stat.
    UniqueFd fd = OpenRetrying(path, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (!fd.IsOpen()) {
      if (errno == ENOENT) continue;
      return errno;
    }
    if (::syncfs(fd.Get()) != 0) return errno;
    flushed.push_back(st.st_dev);
  }
  // No place there, nothing flushed: nothing is made durable.
  if (!flushed.empty()) ReportOp(FileOp::Kind::kSyncfs, {});
  return 0;
}

}  // namespace platform
