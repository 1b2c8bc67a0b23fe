// Looking at files and directories without touching them (see file_info.h).
#include "platform/file_info.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/paths.h"

namespace platform {

// Answers questions about names, this process and its host through system calls, turning failure
// into a plain value such as kMissing, false, an empty string or nullopt. File names go through
// HostPath before the system sees them. No state is kept between calls, so an answer holds only
// for the moment it was taken.
EntryInfo Inspect(const std::string& name) {
  EntryInfo info;
  struct stat st;
  // A failed stat leaves the defaults, so a dangling link or an unsearchable folder also reads as
  // kMissing.
  if (::stat(HostPath(name).c_str(), &st) != 0) return info;
  if (S_ISREG(st.st_mode)) {
    info.kind = EntryKind::kFile;
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.readOnly = !(st.st_mode & S_IWUSR);
    info.othersMayRead = (st.st_mode & S_IROTH) != 0;
  } else {
    info.kind = S_ISDIR(st.st_mode) ? EntryKind::kDirectory : EntryKind::kOther;
  }
  return info;
}

bool BelowCurrentFolderWithoutLinks(const std::string& name) {
  const std::string path = HostPath(name);
  if (path.empty() || path[0] == '/') return false;
  std::vector<std::string> parts;
  // Splits at slashes, dropping empty and "." parts: "sub/./f" gives "sub" and "f".
  for (std::size_t at = 0; at <= path.size();) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(at, end - at);
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts.push_back(part);
    at = end + 1;
  }
  if (parts.empty()) return false;
  int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  bool below = true;
  // Stops before the last part, which may be a file or missing and is examined without being
  // opened. O_NOFOLLOW makes a link in a folder's place fail the open.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const int next =
        ::openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(dir);
    dir = next;
    if (dir < 0) return errno == ENOENT;  // nothing is reached through a missing folder
  }
  struct stat st;
  if (::fstatat(dir, parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    below = !S_ISLNK(st.st_mode) && !S_ISDIR(st.st_mode);
  } else {
    below = errno == ENOENT;
  }
  ::close(dir);
  return below;
}

std::optional<DirectoryFacts> InspectDirectory(const std::string& name) {
  struct stat st;
  if (::stat(name.empty() ? "." : HostPath(name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::nullopt;
  // The mask drops the file type but keeps the set-id and sticky bits: 041777 becomes 01777.
  return DirectoryFacts{st.st_uid, static_cast<unsigned>(st.st_mode & 07777),
                        static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
}

unsigned EffectiveUserId() {
  return ::geteuid();
}

std::string HostName() {
  // The spare last byte stays zero, since a truncated host name may come without a terminator.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

bool MayRead(const std::string& name) {
  return ::access(HostPath(name).c_str(), R_OK) == 0;
}

bool MayWrite(const std::string& name) {
  return ::access(HostPath(name).c_str(), W_OK) == 0;
}

bool MayExecute(const std::string& name) {
  // On a directory the execute bit means search, hence the test for a regular file first.
  return Inspect(name).kind == EntryKind::kFile && ::access(HostPath(name).c_str(), X_OK) == 0;
}

std::vector<std::string> NamesStartingWith(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> names;
  const std::string path = dir.empty() ? "." : HostPath(dir);
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return names;
  const int saved = errno;
  while (const struct dirent* entry = ::readdir(d)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // A name shorter than the prefix compares unequal; an empty prefix matches every name.
    if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
  }
  ::closedir(d);
  errno = saved;
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  // Copied, since a later change to the environment may invalidate the pointer.
  return std::string(value);
}

}  // namespace platform
