// From the names the programs form (DOS style) to host paths.
#ifndef KRV_PLATFORM_PATHS_H_
#define KRV_PLATFORM_PATHS_H_

#include <string>

namespace platform {

// Every "\" becomes "/"; nothing else changes. ".\STOP.SV" is "./STOP.SV".
std::string HostPath(const std::string& name);

}  // namespace platform

#endif  // KRV_PLATFORM_PATHS_H_
