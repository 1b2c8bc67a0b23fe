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

}  // namespace platform
