// Looking at files and directories without touching them (see file_info.h).
#include "platform/file_info.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/paths.h"

namespace platform {

EntryInfo Inspect(const std::string& name) {
  EntryInfo info;
  struct stat st;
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

bool MayRead(const std::string& name) {
  return ::access(HostPath(name).c_str(), R_OK) == 0;
}

bool MayWrite(const std::string& name) {
  return ::access(HostPath(name).c_str(), W_OK) == 0;
}

bool MayExecute(const std::string& name) {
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
  return std::string(value);
}

}  // namespace platform
