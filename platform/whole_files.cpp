// Operations on whole files by name; see whole_files.h.
#include "platform/whole_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_access.h"
#include "platform/file_ops_report.h"
#include "platform/hidden_files.h"
#include "platform/paths.h"
#include "platform/retrying_io.h"
#include "platform/run_end.h"
#include "platform/written_places.h"

namespace platform {

bool FileOpensReadWrite(const std::string& name) {
  return OpenIfExistsForSystem(name).IsOpen();
}

int DeleteFile(const std::string& name) {
  CheckBreak();
  const std::string path = HostPath(name);
  // The entry itself: deleting a link removes the link, not a read-only target.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && IsReadOnly(st)) return EACCES;
  if (::unlink(path.c_str()) != 0) return errno;
  NoteEntry(path);
  ReportOp(FileOp::Kind::kUnlink, path);
  return 0;
}

namespace {

// The rename that never replaces, noting both places for the flush: 0, or
// the errno (EEXIST for a taken name; EINVAL or ENOSYS where the file system
// has no such rename).
int RenameExclusively(const std::string& from_path, const std::string& to_path) {
  NoteEntry(from_path);
  NoteEntry(to_path);
  if (::renameat2(AT_FDCWD, from_path.c_str(), AT_FDCWD, to_path.c_str(), RENAME_NOREPLACE) == 0) {
    ReportOp(FileOp::Kind::kRename, from_path, 0, {}, to_path);
    return 0;
  }
  return errno;
}

}  // namespace

int RenameFile(const std::string& from, const std::string& to) {
  CheckBreak();
  const std::string from_path = HostPath(from);
  const std::string to_path = HostPath(to);
  // A free target name needs no read-only test.
  const int err = RenameExclusively(from_path, to_path);
  if (err == 0) return 0;
  if (err != EEXIST && err != EINVAL && err != ENOSYS) return err;
  struct stat st;
  if (::lstat(to_path.c_str(), &st) == 0 && IsReadOnly(st)) return EACCES;
  if (::rename(from_path.c_str(), to_path.c_str()) != 0) return errno;
  ReportOp(FileOp::Kind::kRename, from_path, 0, {}, to_path);
  return 0;
}

namespace {

// Creates `path` and writes `bytes` into it; with `sync`, also to stable
// storage. 0 or the errno of the failed step.
int WriteCreated(const std::string& path, const std::string& bytes, bool sync) {
  UniqueFd fd = CreateRetrying(path, O_WRONLY);
  if (!fd.IsOpen()) return errno;
  if (const int err = WriteAllReported(fd.Get(), path, bytes.data(), bytes.size())) return err;
  if (sync) {
    if (::fsync(fd.Get()) != 0 && errno != EINVAL && errno != EROFS) return errno;
    ReportOp(FileOp::Kind::kFsync, path);
  }
  return fd.Close();
}

}  // namespace

int WriteWholeFile(const std::string& name, const std::string& bytes) {
  CheckBreak();
  return WriteCreated(HostPath(name), bytes, false);
}

int CreateEmptyFileExclusive(const std::string& name) {
  CheckBreak();
  const std::string path = HostPath(name);
  UniqueFd fd = OpenRetrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY);
  if (!fd.IsOpen()) return errno;
  NoteEntry(path);
  ReportOp(FileOp::Kind::kCreate, path);
  return fd.Close();
}

int AppendToFile(const std::string& name, const std::string& bytes) {
  CheckBreak();
  const std::string path = HostPath(name);
  if (const int err = CheckWritable(path)) return err;
  struct stat st;
  const bool created = FileOpsReported() && ::stat(path.c_str(), &st) != 0;
  UniqueFd fd = OpenRetrying(path, O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY);
  if (!fd.IsOpen()) return errno;
  if (created) ReportOp(FileOp::Kind::kCreate, path);
  if (const int err = WriteAllReported(fd.Get(), path, bytes.data(), bytes.size())) return err;
  return fd.Close();
}

int ReplaceWholeFile(const std::string& name, const std::string& pending,
                     const std::string& bytes) {
  CheckBreak();
  const std::string path = HostPath(name);
  const std::string pending_path = HostPath(pending);
  if (const int err = CheckWritable(path)) return err;
  int err = WriteCreated(pending_path, bytes, true);
  if (err == 0 && ::rename(pending_path.c_str(), path.c_str()) != 0) err = errno;
  if (err == 0) ReportOp(FileOp::Kind::kRename, pending_path, 0, {}, path);
  if (err != 0 && ::unlink(pending_path.c_str()) == 0) {
    ReportOp(FileOp::Kind::kUnlink, pending_path);
  }
  return err;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
  CheckBreak();
  const std::string from_path = HostPath(from);
  const std::string to_path = HostPath(to);
  NoteEntry(from_path);
  NoteEntry(to_path);
  return NamePendingFile(from_path, to_path);
}

bool NameInUse(const std::string& name) {
  CheckBreak();
  struct stat st;
  return ::lstat(HostPath(name).c_str(), &st) == 0;
}

int CopyPermissions(const std::string& from, const std::string& to) {
  CheckBreak();
  struct stat st;
  if (::stat(HostPath(from).c_str(), &st) != 0) return errno;
  if (::chmod(HostPath(to).c_str(), st.st_mode & 07777) != 0) return errno;
  NoteFile(HostPath(to));
  return 0;
}

namespace {

// Copies what remains of `in` to `out`, the file reported as `out_path`: 0
// or the errno of the failed step.
int CopyBytes(int in, int out, const std::string& out_path) {
  std::string block(kFileBlock, '\0');
  for (;;) {
    const ssize_t n = ReadRetrying(in, block.data(), block.size());
    if (n < 0) return errno;
    if (n == 0) return 0;
    if (const int err =
            WriteAllReported(out, out_path, block.data(), static_cast<std::size_t>(n))) {
      return err;
    }
  }
}

// `from` opened for a copy: a closed owner with `err` set when it does not
// open or is a directory.
UniqueFd OpenCopySource(const std::string& from_path, struct stat& st, int& err) {
  UniqueFd in = OpenRetrying(from_path, O_RDONLY);
  err = 0;
  if (!in.IsOpen()) {
    err = errno;
  } else if (::fstat(in.Get(), &st) != 0) {
    err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    err = EISDIR;
  }
  if (err != 0) return UniqueFd();
  return in;
}

}  // namespace

int CopyFile(const std::string& from, const std::string& to) {
  CheckBreak();
  const std::string from_path = HostPath(from);
  const std::string to_path = HostPath(to);
  if (const int err = CheckWritable(to_path)) return err;
  struct stat in_st;
  struct stat out_st;
  int err = 0;
  const UniqueFd in = OpenCopySource(from_path, in_st, err);
  if (err != 0) return err;
  // Copying a file onto itself would empty it before reading it.
  const bool existed = ::stat(to_path.c_str(), &out_st) == 0;
  if (existed && out_st.st_dev == in_st.st_dev && out_st.st_ino == in_st.st_ino) {
    return EINVAL;
  }
  UniqueFd out = OpenRetrying(to_path, O_WRONLY | O_CREAT | O_TRUNC);
  if (!out.IsOpen()) return errno;
  NoteEntry(to_path);
  NoteFile(to_path);
  if (existed) {
    ReportOp(FileOp::Kind::kTruncate, to_path, 0);
  } else {
    ReportOp(FileOp::Kind::kCreate, to_path);
  }
  err = CopyBytes(in.Get(), out.Get(), to_path);
  const int close_err = out.Close();
  return err != 0 ? err : close_err;
}

int CopyFileHidden(const std::string& from, const std::string& to, const std::string& pending) {
  CheckBreak();
  const std::string to_path = HostPath(to);
  std::string reported;
  UniqueFd out = OpenUnnamed(DirectoryOf(to_path), reported);
  if (!out.IsOpen()) {
    if (const int err = CopyFile(from, pending)) return err;
    return RenameNoReplace(pending, to);
  }
  NoteEntry(to_path);
  struct stat in_st;
  int err = 0;
  const UniqueFd in = OpenCopySource(HostPath(from), in_st, err);
  if (err == 0) err = CopyBytes(in.Get(), out.Get(), reported);
  // Named while open; an unnamed file that is not named is gone.
  if (err == 0) err = LinkUnnamed(out.Get(), to_path, reported);
  if (err != 0) ReportUnnamedDropped(reported);
  const int close_err = out.Close();
  return err != 0 ? err : close_err;
}

}  // namespace platform
