// Looking at files and directories without touching them: what a name is,
// whether this process may read, write or execute it, the names a directory
// search does not show, and the environment. Used to check a station before
// a run; nothing here creates, changes or locks anything.
#ifndef KRV_PLATFORM_FILE_INFO_H_
#define KRV_PLATFORM_FILE_INFO_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class EntryKind { kMissing, kFile, kDirectory, kOther };

// What `name` (mapped with HostPath, links followed) names. `readOnly` is the
// read-only attribute of a regular file (its owner write bit clear);
// `othersMayRead` its read bit for users other than its owner and group.
struct EntryInfo {
  EntryKind kind = EntryKind::kMissing;
  std::uint64_t size = 0;
  bool readOnly = false;
  bool othersMayRead = false;
};
EntryInfo Inspect(const std::string& name);

// True when `name` (mapped with HostPath) is relative, holds no ".."
// component, and every folder on the way to it is a directory reached
// through no symbolic link, and the entry itself, where it exists, is no
// link and no directory either: what `name` names is below the current
// directory. A missing folder on the way reaches nothing: true. Each step is opened from the folder
// before it, never by path.
bool BelowCurrentFolderWithoutLinks(const std::string& name);

// The owner, permission bits and identity of a directory (links followed),
// to tell whether others may change what lies in it and whether two names
// are one directory; nothing when `name` is no directory.
struct DirectoryFacts {
  unsigned owner = 0;
  unsigned permissions = 0;  // 07777
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};
std::optional<DirectoryFacts> InspectDirectory(const std::string& name);

// The effective user id of this process.
unsigned EffectiveUserId();

// The machine's host name; empty when it cannot be had.
std::string HostName();

// Whether this process may read, write or execute `name`, as the system's
// permission checks (for root: every directory is writable) decide.
// MayExecute also asks for a regular file.
bool MayRead(const std::string& name);
bool MayWrite(const std::string& name);
bool MayExecute(const std::string& name);

// The names in directory `dir` (empty: the current one) that begin with
// `prefix`, hidden names included, sorted in byte order. A missing
// directory has none.
std::vector<std::string> NamesStartingWith(const std::string& dir, const std::string& prefix);

// The value of an environment variable; nothing when it is unset.
std::optional<std::string> EnvironmentValue(const char* name);

}  // namespace platform

#endif  // KRV_PLATFORM_FILE_INFO_H_
