// Files on the host: read-only emulation, text and record files, and the
// whole-file operations.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/paths.h"
#include "platform/retrying_io.h"
#include "platform/run_end.h"

namespace platform {
namespace {

constexpr std::size_t kBlock = 64 * 1024;
constexpr std::size_t kMaxLine = 255;
constexpr char kCtrlZ = 26;

WrittenPlaces& Places() {
  static WrittenPlaces places;
  return places;
}

// The directory part of a host path ("." for a bare name).
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A name made, linked, renamed or removed: its directory changed.
void NoteEntry(const std::string& path) {
  Places().paths.insert(DirectoryOf(path));
}

// An existing file opened for writing: its own file system may differ.
void NoteFile(const std::string& path) {
  Places().paths.insert(path);
}

enum class LinkWay { kUnknown, kEmptyPath, kProcFd };

struct UnnamedFileState {
  bool allowed = true;
  bool checked = false;  // whether /proc/self/fd is there, tested once
  LinkWay way = LinkWay::kUnknown;
  std::set<std::string> refusingDirectories;
};

UnnamedFileState& Unnamed() {
  static UnnamedFileState state;
  return state;
}

// Gives the unnamed file `fd` the name `path`; a link never replaces an
// entry (EEXIST). AT_EMPTY_PATH needs a capability that users lack (the
// kernel then answers ENOENT); the link of its /proc/self/fd entry needs none.
int LinkUnnamed(int fd, const std::string& path) {
  UnnamedFileState& state = Unnamed();
  if (state.way != LinkWay::kProcFd) {
    if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) {
      state.way = LinkWay::kEmptyPath;
      return 0;
    }
    if (state.way == LinkWay::kEmptyPath || (errno != ENOENT && errno != EPERM)) return errno;
  }
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0)
    return errno;
  state.way = LinkWay::kProcFd;
  return 0;
}

// An unnamed file in `directory`, or a closed owner where the host or its
// file system has none (the caller then uses a pending name).
UniqueFd OpenUnnamed(const std::string& directory) {
  UnnamedFileState& state = Unnamed();
  if (!state.allowed) return UniqueFd();
  if (!state.checked) {
    // Without /proc an unprivileged process could not name the file.
    state.checked = true;
    if (::access("/proc/self/fd", X_OK) != 0) state.allowed = false;
  }
  if (!state.allowed || state.refusingDirectories.count(directory) != 0) return UniqueFd();
  UniqueFd fd = OpenRetrying(directory, O_TMPFILE | O_WRONLY, 0666);
  // A file system without them refuses with EOPNOTSUPP, an older kernel
  // with EISDIR or EINVAL: not asked again for this directory. Any other
  // failure is left to the pending name's create, which reports it as a
  // create always has.
  if (!fd.IsOpen() && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    state.refusingDirectories.insert(directory);
  }
  return fd;
}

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
  if (fd.IsOpen()) NoteEntry(path);
  if (fd.IsOpen() || errno != EEXIST) return fd;
  if (const int err = CheckWritable(path)) {
    errno = err;
    return fd;
  }
  fd = OpenRetrying(path, access | O_CREAT | O_TRUNC | O_NOCTTY);
  if (fd.IsOpen()) {
    NoteEntry(path);
    NoteFile(path);
  }
  return fd;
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

}  // namespace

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
  return 0;
}

namespace {

// Creates `path` and writes `bytes` into it; with `sync`, also to stable
// storage. 0 or the errno of the failed step.
int WriteCreated(const std::string& path, const std::string& bytes, bool sync) {
  UniqueFd fd = CreateRetrying(path, O_WRONLY);
  if (!fd.IsOpen()) return errno;
  if (const int err = WriteAll(fd.Get(), bytes.data(), bytes.size())) return err;
  if (sync && ::fsync(fd.Get()) != 0 && errno != EINVAL && errno != EROFS) return errno;
  return fd.Close();
}

}  // namespace

int WriteWholeFile(const std::string& name, const std::string& bytes) {
  CheckBreak();
  return WriteCreated(HostPath(name), bytes, false);
}

int AppendToFile(const std::string& name, const std::string& bytes) {
  CheckBreak();
  const std::string path = HostPath(name);
  if (const int err = CheckWritable(path)) return err;
  UniqueFd fd = OpenRetrying(path, O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY);
  if (!fd.IsOpen()) return errno;
  if (const int err = WriteAll(fd.Get(), bytes.data(), bytes.size())) return err;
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
  if (err != 0) ::unlink(pending_path.c_str());
  return err;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
  CheckBreak();
  const std::string from_path = HostPath(from);
  const std::string to_path = HostPath(to);
  const int err = RenameExclusively(from_path, to_path);
  if (err == 0) return 0;
  if (err != EINVAL && err != ENOSYS) return err;
  // The file system has no exclusive rename: a second link fails with
  // EEXIST where the name is taken, so nothing is ever replaced.
  if (::link(from_path.c_str(), to_path.c_str()) != 0) return errno;
  if (::unlink(from_path.c_str()) != 0) return errno;
  return 0;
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

// Copies what remains of `in` to `out`: 0 or the errno of the failed step.
int CopyBytes(int in, int out) {
  std::string block(kBlock, '\0');
  for (;;) {
    const ssize_t n = ReadRetrying(in, block.data(), block.size());
    if (n < 0) return errno;
    if (n == 0) return 0;
    if (const int err = WriteAll(out, block.data(), static_cast<std::size_t>(n))) return err;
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
  if (::stat(to_path.c_str(), &out_st) == 0 && out_st.st_dev == in_st.st_dev &&
      out_st.st_ino == in_st.st_ino) {
    return EINVAL;
  }
  UniqueFd out = OpenRetrying(to_path, O_WRONLY | O_CREAT | O_TRUNC);
  if (!out.IsOpen()) return errno;
  NoteEntry(to_path);
  NoteFile(to_path);
  err = CopyBytes(in.Get(), out.Get());
  const int close_err = out.Close();
  return err != 0 ? err : close_err;
}

int CopyFileHidden(const std::string& from, const std::string& to, const std::string& pending) {
  CheckBreak();
  const std::string to_path = HostPath(to);
  UniqueFd out = OpenUnnamed(DirectoryOf(to_path));
  if (!out.IsOpen()) {
    if (const int err = CopyFile(from, pending)) return err;
    return RenameNoReplace(pending, to);
  }
  NoteEntry(to_path);
  struct stat in_st;
  int err = 0;
  const UniqueFd in = OpenCopySource(HostPath(from), in_st, err);
  if (err == 0) err = CopyBytes(in.Get(), out.Get());
  // Named while open; an unnamed file that is not named is gone.
  if (err == 0) err = LinkUnnamed(out.Get(), to_path);
  const int close_err = out.Close();
  return err != 0 ? err : close_err;
}

void FlushToStableStorage() {
  CheckBreak();
  ::sync();
}

const WrittenPlaces& PlacesWritten() {
  return Places();
}

void NoteUntrackedWrites() {
  Places().untracked = true;
}

void ForgetPlacesWritten() {
  Places() = WrittenPlaces();
}

void FlushWrittenPlaces() {
  CheckBreak();
  WrittenPlaces& places = Places();
  if (places.untracked) {
    ::sync();
    places.untracked = false;
    return;
  }
  // The places stay noted: a file kept open (the log, the register) is
  // written again after this flush without being noted again.
  std::vector<dev_t> flushed;
  for (const std::string& path : places.paths) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;
      ::sync();  // a place that cannot be reached is flushed with all others
      return;
    }
    // What a device or a fifo was given lies on no file system; opening
    // one could have effects of its own.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
    bool seen = false;
    for (const dev_t dev : flushed) seen = seen || dev == st.st_dev;
    if (seen) continue;
    const UniqueFd fd = OpenRetrying(path, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (!fd.IsOpen()) {
      if (errno == ENOENT) continue;
      ::sync();
      return;
    }
    if (::syncfs(fd.Get()) != 0) Fail(errno, "cannot flush to stable storage", path);
    flushed.push_back(st.st_dev);
  }
}

void SetHiddenFiles(HiddenFiles way) {
  Unnamed() = UnnamedFileState();
  Unnamed().allowed = way != HiddenFiles::kPendingName;
  if (way == HiddenFiles::kUnnamedLinkedThroughProc) Unnamed().way = LinkWay::kProcFd;
}

// --- TextReader ---

int TextReader::Open(const std::string& name) {
  CheckBreak();
  Close();
  name_ = name;
  UniqueFd fd = OpenRetrying(HostPath(name), O_RDONLY | O_NOCTTY);
  if (!fd.IsOpen()) return errno;
  struct stat st;
  const bool known = ::fstat(fd.Get(), &st) == 0;
  if (known && S_ISDIR(st.st_mode)) return EISDIR;
  // A small file is read in one block of its own size: a template or a
  // configuration file should not cost a large buffer.
  block_ = kBlock;
  if (known && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) < kBlock) {
    block_ = std::max<std::size_t>(static_cast<std::size_t>(st.st_size) + 1, 512);
  }
  fd_ = std::move(fd);
  return 0;
}

bool TextReader::Fill() {
  if (ended_ || !fd_.IsOpen()) return false;
  CheckBreak();
  // The buffer only ever grows: it is never filled with zeros again.
  if (buffer_.size() < block_) buffer_.resize(block_);
  const ssize_t n = ReadRetrying(fd_.Get(), buffer_.data(), block_);
  if (n < 0) Fail(errno, "cannot read", name_);
  end_ = static_cast<std::size_t>(n);
  pos_ = 0;
  if (n == 0) ended_ = true;
  return n > 0;
}

std::string TextReader::ReadLine() {
  std::string line;
  if (!fd_.IsOpen() || ended_) return line;
  ++lines_;
  for (;;) {
    if (pos_ >= end_ && !Fill()) return line;  // last line without an end
    // The run of ordinary bytes up to the next CR, LF or Ctrl-Z.
    const char* begin = buffer_.data() + pos_;
    const std::size_t left = end_ - pos_;
    std::size_t run = 0;
    while (run < left && begin[run] != '\r' && begin[run] != '\n' && begin[run] != kCtrlZ) ++run;
    if (line.size() < kMaxLine) line.append(begin, std::min(run, kMaxLine - line.size()));
    pos_ += run;
    if (pos_ >= end_) continue;
    const char c = buffer_[pos_];
    if (c == kCtrlZ) {
      ended_ = true;
      return line;
    }
    ++pos_;
    if (c == '\r') {
      // The LF of a CR LF may begin the next block.
      if (pos_ >= end_ && !Fill()) return line;
      if (buffer_[pos_] == '\n') ++pos_;
    }
    return line;
  }
}

bool TextReader::AtEnd() {
  if (!fd_.IsOpen() || ended_) return true;
  if (pos_ >= end_ && !Fill()) return true;
  if (buffer_[pos_] == kCtrlZ) ended_ = true;
  return ended_;
}

namespace {

// A blank byte of a trailing line: a line end, a blank or another control
// byte, but not NUL (an ordinary character).
bool IsBlankByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 1 && byte <= 32;
}

// Scans `n` bytes: true once they decide whether only blanks remain, with
// `verdict` set (a Ctrl-Z ends the text after blanks only, yes; any other
// byte that is not blank, no); false when all were blank.
bool Decides(const char* bytes, std::size_t n, bool& verdict) {
  for (std::size_t i = 0; i < n; ++i) {
    if (bytes[i] == kCtrlZ) {
      verdict = true;
      return true;
    }
    if (!IsBlankByte(bytes[i])) {
      verdict = false;
      return true;
    }
  }
  return false;
}

}  // namespace

bool TextReader::OnlyBlankLinesRemain() {
  if (!fd_.IsOpen() || ended_) return true;
  bool verdict = false;
  if (Decides(buffer_.data() + pos_, end_ - pos_, verdict)) return verdict;
  // The rest of the file is read at its own offsets into one block that
  // is used again and again, so a run of blanks of any length costs one
  // block of memory; the file offset, and so the unread text, stays.
  off_t offset = ::lseek(fd_.Get(), 0, SEEK_CUR);
  if (offset < 0) {
    if (errno == ESPIPE) return OnlyBlankBytesBuffered();
    Fail(errno, "cannot read", name_);
  }
  if (ahead_.size() < kBlock) ahead_.resize(kBlock);
  for (;;) {
    CheckBreak();
    const ssize_t n = ::pread(fd_.Get(), ahead_.data(), kBlock, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno, "cannot read", name_);
    }
    if (n == 0) return true;
    if (Decides(ahead_.data(), static_cast<std::size_t>(n), verdict)) return verdict;
    offset += n;
  }
}

bool TextReader::OnlyBlankBytesBuffered() {
  bool verdict = false;
  for (;;) {
    // One more block behind the unread bytes; nothing is used up.
    CheckBreak();
    const std::size_t kept = end_;
    if (buffer_.size() < kept + kBlock) buffer_.resize(kept + kBlock);
    const ssize_t n = ReadRetrying(fd_.Get(), buffer_.data() + kept, kBlock);
    if (n < 0) Fail(errno, "cannot read", name_);
    end_ = kept + static_cast<std::size_t>(n);
    if (n == 0) return true;
    if (Decides(buffer_.data() + kept, static_cast<std::size_t>(n), verdict)) return verdict;
  }
}

void TextReader::Close() {
  (void)fd_.Close();  // nothing was written: an error loses nothing
  end_ = 0;
  pos_ = 0;
  ended_ = false;
  lines_ = 0;
}

// --- TextWriter ---

TextWriter::~TextWriter() {
  Close();
}

int TextWriter::Create(const std::string& name) {
  CheckBreak();
  Close();
  name_ = name;
  return Adopt(fd_, CreateRetrying(HostPath(name), O_WRONLY));
}

int TextWriter::Append(const std::string& name) {
  CheckBreak();
  Close();
  name_ = name;
  const std::string path = HostPath(name);
  if (const int err = CheckWritable(path)) return err;
  NoteFile(path);
  return Adopt(fd_, OpenRetrying(path, O_WRONLY | O_APPEND | O_NOCTTY));
}

int TextWriter::CreateHidden(const std::string& name, const std::string& pending) {
  CheckBreak();
  Close();
  const std::string path = HostPath(name);
  UniqueFd fd = OpenUnnamed(DirectoryOf(path));
  if (fd.IsOpen()) {
    NoteEntry(path);
    unnamed_ = true;
    fd_ = std::move(fd);
    return 0;
  }
  pending_ = pending;
  return Adopt(fd_, CreateRetrying(HostPath(pending), O_WRONLY));
}

int TextWriter::CloseAs(const std::string& name) {
  CheckBreak();
  if (!fd_.IsOpen()) return EBADF;
  const std::string path = HostPath(name);
  int err = TryFlush();
  // An unnamed file is named while open; a pending one once closed, so a
  // failed close never leaves it under its name.
  if (err == 0 && unnamed_) err = LinkUnnamed(fd_.Get(), path);
  const int closeErr = fd_.Close();
  if (err == 0) err = closeErr;
  if (err == 0 && !unnamed_) err = RenameNoReplace(pending_, name);
  unnamed_ = false;
  pending_.clear();
  return err;
}

void TextWriter::WriteLine(const std::string& line) {
  CheckBreak();
  buffer_ += line;
  buffer_ += "\r\n";
  if (buffer_.size() >= kBlock) Flush();
}

void TextWriter::Write(const std::string& bytes) {
  CheckBreak();
  buffer_ += bytes;
  if (buffer_.size() >= kBlock) Flush();
}

void TextWriter::Flush() {
  CheckBreak();
  if (const int err = TryFlush()) Fail(err, "cannot write", name_);
}

int TextWriter::TryFlush() {
  if (!fd_.IsOpen() || buffer_.empty()) return 0;
  std::string bytes;
  bytes.swap(buffer_);  // never written twice when the end of the run closes us
  return WriteAll(fd_.Get(), bytes.data(), bytes.size());
}

void TextWriter::Sync() {
  Flush();
  if (fd_.IsOpen()) SyncFd(fd_.Get(), name_);
}

void TextWriter::Close() {
  if (!fd_.IsOpen()) return;
  // A hidden file closed without CloseAs stays unseen: an unnamed one is
  // gone, a pending one is left for its owner to remove.
  unnamed_ = false;
  pending_.clear();
  Flush();
  if (const int err = fd_.Close()) Fail(err, "cannot close", name_);
}

// --- RecordFile ---

RecordFile::~RecordFile() {
  Close();
}

int RecordFile::Open(const std::string& name) {
  CheckBreak();
  Close();
  name_ = name;
  const std::string path = HostPath(name);
  if (const int err = CheckWritable(path)) return err;
  NoteFile(path);
  return Adopt(fd_, OpenRetrying(path, O_RDWR | O_NOCTTY));
}

bool RecordFile::OpenIfExists(const std::string& name) {
  CheckBreak();
  Close();
  name_ = name;
  fd_ = OpenIfExistsForSystem(name);
  if (fd_.IsOpen()) NoteFile(HostPath(name));
  return fd_.IsOpen();
}

int RecordFile::Create(const std::string& name) {
  CheckBreak();
  Close();
  name_ = name;
  return Adopt(fd_, CreateRetrying(HostPath(name), O_RDWR));
}

std::uint64_t RecordFile::Length() {
  CheckBreak();
  struct stat st;
  if (::fstat(fd_.Get(), &st) != 0) Fail(errno, "cannot read", name_);
  return static_cast<std::uint64_t>(st.st_size);
}

void RecordFile::ReadAt(std::uint64_t offset, std::size_t size, std::string& out) {
  CheckBreak();
  out.resize(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n =
        ::pread(fd_.Get(), out.data() + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) {
        CheckBreak();
        continue;
      }
      Fail(errno, "cannot read", name_);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
}

void RecordFile::WriteAt(std::uint64_t offset, const std::string& bytes) {
  CheckBreak();
  struct stat before;
  if (::fstat(fd_.Get(), &before) != 0) {
    WriteAt(offset, bytes, UINT64_MAX);  // nothing to take back to
    return;
  }
  WriteAt(offset, bytes, static_cast<std::uint64_t>(before.st_size));
}

void RecordFile::WriteAt(std::uint64_t offset, const std::string& bytes, std::uint64_t length) {
  CheckBreak();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd_.Get(), bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(offset + done));
    if (n < 0) {
      // A break key is taken once the record is whole (below).
      if (errno == EINTR) continue;
      const int err = errno;
      // A record cut short at the end of the file would leave a file that
      // is no whole number of records, unreadable for every later run: take
      // the piece back before the run ends.
      if (offset + bytes.size() > length) {
        while (::ftruncate(fd_.Get(), static_cast<off_t>(length)) != 0 && errno == EINTR) {
        }
      }
      Fail(err, "cannot write", name_);
    }
    done += static_cast<std::size_t>(n);
  }
  CheckBreak();
}

void RecordFile::Sync() {
  CheckBreak();
  if (fd_.IsOpen()) SyncFd(fd_.Get(), name_);
}

void RecordFile::Close() {
  if (const int err = fd_.Close()) Fail(err, "cannot close", name_);
}

}  // namespace platform
