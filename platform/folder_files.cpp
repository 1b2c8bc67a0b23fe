// Files of a folder that another user may write; see folder_files.h.
#include "platform/folder_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/retrying_io.h"
#include "platform/run_end.h"

namespace platform {

namespace {

// Opens `name` relative to `dir`, starting again when a signal interrupts the call; CheckBreak
// runs between tries. On failure the result is closed and errno still holds the cause, which
// callers read next, so do nothing in between that may change it.
UniqueFd OpenAtRetrying(int dir, const std::string& name, int flags, mode_t mode = 0) {
  for (;;) {
    const int fd = ::openat(dir, name.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0 || errno != EINTR) return UniqueFd(fd);
    CheckBreak();
  }
}

// The errno that an open with O_NOFOLLOW gives for a link: ELOOP, and
// ENOTDIR from O_DIRECTORY on a link to a folder on some systems.
int FolderOpenError(int dir, const std::string& name) {
  // Saved first, because the fstatat below may overwrite errno.
  const int err = errno;
  struct stat st;
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    return ELOOP;
  }
  return err;
}

}  // namespace

int OpenFolder(const std::string& path, UniqueFd& out) {
  // `out` is assigned even on failure, so a folder it held before is given up either way.
  out = OpenAtRetrying(AT_FDCWD, path.empty() ? std::string(".") : path,
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!out.IsOpen()) return FolderOpenError(AT_FDCWD, path);
  return 0;
}

bool IsSinglePart(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 3 keeps the NUL in the set; built from the literal alone, the string would
  // stop before it.
  return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

int OpenFolderBeneath(int base, const std::string& relative, UniqueFd& out) {
  if (!relative.empty() && (relative[0] == '/' || relative[0] == '\\')) return EPERM;
  // Works on a duplicate, so `base` stays open for the caller and "" still yields a descriptor of
  // its own.
  UniqueFd at(::fcntl(base, F_DUPFD_CLOEXEC, 0));
  if (!at.IsOpen()) return errno;
  std::size_t begin = 0;
  // `<=` allows one last empty part, which is skipped: "out/" gives "out" with begin 4, then "" at
  // 4, then begin 5 ends the loop.
  while (begin <= relative.size()) {
    std::size_t end = relative.find_first_of("/\\", begin);
    if (end == std::string::npos) end = relative.size();
    const std::string part = relative.substr(begin, end - begin);
    begin = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == ".." || part.find('\0') != std::string::npos) return EPERM;
    UniqueFd next = OpenAtRetrying(at.Get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    // `at` is still the parent here, which is what the link check needs.
    if (!next.IsOpen()) return FolderOpenError(at.Get(), part);
    at = std::move(next);
  }
  // Set only once every part has opened; a refusal leaves `out` as the caller passed it.
  out = std::move(at);
  return 0;
}

int ReadFileAt(int dir, const std::string& name, const FileRule& rule, std::string& bytes,
               FileIdentity* id) {
  bytes.clear();
  if (!IsSinglePart(name)) return EPERM;
  // O_NONBLOCK: a fifo or a device of that name is refused below, never
  // waited for at the open.
  const UniqueFd fd = OpenAtRetrying(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!fd.IsOpen()) return errno;
  struct stat st;
  // All checks look at the open descriptor, not the name, so swapping the entry after the open
  // cannot change what is read.
  if (::fstat(fd.Get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  // A count of 0 is refused too: the file was unlinked after the open.
  if (st.st_nlink != 1) return EMLINK;
  if (!rule.owners.empty() &&
      std::find(rule.owners.begin(), rule.owners.end(), st.st_uid) == rule.owners.end()) {
    return EPERM;
  }
  if (static_cast<std::uint64_t>(st.st_size) > rule.maxBytes) return EFBIG;
  // Read up to one byte past the bound: a file that grew meanwhile is
  // refused too.
  const std::size_t limit = static_cast<std::size_t>(rule.maxBytes) + 1;
  // One byte more than the size lets the end of file show without growing the buffer: 6 bytes
  // under a bound of 64 give a buffer of 7, a read of 6, then a read of 0.
  std::string buffer(std::min<std::size_t>(limit, static_cast<std::size_t>(st.st_size) + 1), '\0');
  std::size_t done = 0;
  for (;;) {
    // A full buffer means the file grew since fstat; it doubles up to the limit, and filling the
    // limit means the bound is passed.
    if (done == buffer.size()) {
      if (buffer.size() >= limit) return EFBIG;
      buffer.resize(std::min(limit, buffer.size() * 2));
    }
    const ssize_t n = ReadRetrying(fd.Get(), buffer.data() + done, buffer.size() - done);
    if (n < 0) return errno;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done > rule.maxBytes) return EFBIG;
  buffer.resize(done);
  bytes = std::move(buffer);
  // The size recorded is the count of bytes read, not st_size, so it describes exactly what the
  // caller got.
  if (id != nullptr) {
    *id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), done,
           st.st_uid, static_cast<unsigned>(st.st_mode & 07777)};
  }
  return 0;
}

int IdentityAt(int dir, const std::string& name, FileIdentity& id) {
  if (!IsSinglePart(name)) return EPERM;
  struct stat st;
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  // The mask drops the file type, so a link or folder gets an identity as well.
  id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
        static_cast<std::uint64_t>(st.st_size), st.st_uid,
        static_cast<unsigned>(st.st_mode & 07777)};
  return 0;
}

int CreateFileAt(int dir, const std::string& name, mode_t mode, const std::string& bytes) {
  if (!IsSinglePart(name)) return EPERM;
  UniqueFd fd = OpenAtRetrying(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
  if (!fd.IsOpen()) return errno;
  // The umask may have cut the mode at the open: 0660 under 077 arrives as 0600. Each later step
  // runs only while err is 0, so the first failure is the one returned.
  int err = ::fchmod(fd.Get(), mode) == 0 ? 0 : errno;
  if (err == 0) err = WriteAll(fd.Get(), bytes.data(), bytes.size());
  if (err == 0 && ::fsync(fd.Get()) != 0) err = errno;
  if (err == 0) err = fd.Close();
  // The result is ignored so that the earlier error reaches the caller.
  if (err != 0) (void)::unlinkat(dir, name.c_str(), 0);
  return err;
}

int RenameAt(int dir, const std::string& from, const std::string& to) {
  if (!IsSinglePart(from) || !IsSinglePart(to)) return EPERM;
  return ::renameat(dir, from.c_str(), dir, to.c_str()) == 0 ? 0 : errno;
}

int UnlinkAt(int dir, const std::string& name) {
  if (!IsSinglePart(name)) return EPERM;
  // Flag 0, without AT_REMOVEDIR, is what makes a folder fail here.
  return ::unlinkat(dir, name.c_str(), 0) == 0 ? 0 : errno;
}

// The create, rename and unlink above do not sync the folder; call this after them when the change
// of names must survive a crash.
int SyncFolder(int dir) {
  return ::fsync(dir) == 0 ? 0 : errno;
}

std::vector<std::string> NamesInFolder(int dir) {
  std::vector<std::string> names;
  // Opened anew rather than duplicated: a duplicate shares the read position, so a second listing
  // would start where the first ended. The stream also takes over this descriptor, while `dir`
  // stays the caller's.
  const int copy = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return names;
  DIR* stream = ::fdopendir(copy);
  if (stream == nullptr) {
    ::close(copy);
    return names;
  }
  while (const dirent* entry = ::readdir(stream)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(stream);
  return names;
}

int OwnerOf(int fd, uid_t& owner) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  owner = st.st_uid;
  return 0;
}

uid_t ProcessUser() {
  // The effective user, which owns the files this process creates.
  return ::geteuid();
}

}  // namespace platform
