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

NameParts SplitName(const std::string& name) {
  const std::size_t last = name.find_last_of("\\/");
  const std::size_t restAt = last == std::string::npos ? 0 : last + 1;
  return {name.substr(0, restAt), name.substr(restAt)};
}

}  // namespace platform
