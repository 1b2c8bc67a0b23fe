// From the names the programs form (DOS style) to host paths, and the one
// split of a name or path into its folder and the rest.
#ifndef KRV_PLATFORM_PATHS_H_
#define KRV_PLATFORM_PATHS_H_

#include <string>

namespace platform {

// Every "\" becomes "/"; nothing else changes. ".\STOP.SV" is "./STOP.SV".
std::string HostPath(const std::string& name);

// Which bytes end a folder in a split.
enum class Separators {
  // "\" or "/": a name the programs form (DOS style, either separator).
  kName,
  // "\", "/" or ":": a configured DOS-style path, whose drive ends a folder
  // too ("C:FILE.TXT" lies in "C:").
  kConfigured,
  // "/" alone: a host path (after HostPath, or given on the command line).
  kHost,
};

// A name split at its last separator: the folder, up to and including that
// separator (empty for a bare name), and the rest.
struct NameParts {
  std::string folder;
  std::string rest;
};
NameParts SplitName(const std::string& name, Separators separators = Separators::kName);

// The folder to open for host path `path`: "." for a bare name, "/" for a
// name in the root, else the folder without its last "/".
std::string DirectoryOf(const std::string& path);

// The same for a DOS-style name.
std::string DirectoryOfName(const std::string& name);

}  // namespace platform

#endif  // KRV_PLATFORM_PATHS_H_
