// The directory search of DOS on a host file system.
#ifndef KRV_PLATFORM_DIR_SEARCH_H_
#define KRV_PLATFORM_DIR_SEARCH_H_

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct FoundFile {
  std::string name;  // the name within its directory
  std::uint64_t size = 0;
};

// `pattern` is a DOS-style name: after HostPath it is split at its last "/"
// into a directory (empty: the current one) and a mask. Finds regular files
// only (links followed), never a name that begins with "." or holds "\" or a
// byte from 0 to 31; sorted by name in byte order. A missing directory finds nothing.
std::vector<FoundFile> FindFiles(const std::string& pattern);

// The names in `directory` (a DOS-style folder name ending in its
// separator; empty: the current one) that begin with "." and are regular
// files (links followed): the hidden names that FindFiles never finds.
// Sorted in byte order; a missing directory finds nothing.
std::vector<std::string> FindHiddenFiles(const std::string& directory);

// The mask rules of the search: ASCII letters match without regard to case,
// "*" matches any run (also an empty one), "?" exactly one character; "*" and
// "*.*" match every name; a mask ending in ".*" also matches the name without
// any dot.
bool MaskMatches(const std::string& mask, const std::string& name);

}  // namespace platform

#endif  // KRV_PLATFORM_DIR_SEARCH_H_
