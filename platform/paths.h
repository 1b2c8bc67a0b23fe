// From the names the programs form (DOS style) to host paths.
#ifndef KRV_PLATFORM_PATHS_H_
#define KRV_PLATFORM_PATHS_H_

#include <string>

namespace platform {

// Every "\" becomes "/"; nothing else changes. ".\STOP.SV" is "./STOP.SV".
std::string HostPath(const std::string& name);

// A DOS-style name split at its last "\" or "/": the folder, up to and
// including that separator (empty for a bare name), and the rest.
struct NameParts {
  std::string folder;
  std::string rest;
};
NameParts SplitName(const std::string& name);

}  // namespace platform

#endif  // KRV_PLATFORM_PATHS_H_
