// Mapping of DOS-style names to host paths.
#include "platform/paths.h"

namespace platform {

std::string HostPath(const std::string& name) {
  std::string path = name;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

NameParts SplitName(const std::string& name, Separators separators) {
  const char* ends = "\\/";
  if (separators == Separators::kConfigured) ends = "\\/:";
  if (separators == Separators::kHost) ends = "/";
  // With no separator, find_last_of gives npos and the split falls at 0: the folder is empty and
  // the rest is the whole name. For "a/b\c" under kName the last separator is at 3, so the folder
  // is "a/b\".
  const std::size_t last = name.find_last_of(ends);
  const std::size_t restAt = last == std::string::npos ? 0 : last + 1;
  return {name.substr(0, restAt), name.substr(restAt)};
}

std::string DirectoryOf(const std::string& path) {
  const std::string folder = SplitName(path, Separators::kHost).folder;
  if (folder.empty()) return ".";
  // The root is its own separator; cutting its last byte would leave an empty name.
  if (folder.size() == 1) return "/";
  return folder.substr(0, folder.size() - 1);
}

std::string DirectoryOfName(const std::string& name) {
  // Mapped first, since DirectoryOf splits at "/" alone.
  return DirectoryOf(HostPath(name));
}

}  // namespace platform
