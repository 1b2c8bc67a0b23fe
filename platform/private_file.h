// Small files that hold a secret: read together with their kind and
// permissions, so that a caller can refuse one that others may read, and
// replaced durably with permissions for the owner alone.
#ifndef KRV_PLATFORM_PRIVATE_FILE_H_
#define KRV_PLATFORM_PRIVATE_FILE_H_

#include <string>

namespace platform {

enum class PrivateFileKind { kMissing, kFile, kLink, kOther };

struct PrivateFileRead {
  int err = 0;  // the errno of a failed read; 0 also for a missing file
  PrivateFileKind kind = PrivateFileKind::kMissing;
  unsigned permissions = 0;  // the permission bits (07777) of a file or other entry
  unsigned owner = 0;        // the owner's user id
  std::string bytes;         // the whole file, when `kind` is kFile and `err` 0
};

// Looks at `name` itself (a symbolic link is not followed but reported as
// kLink) and reads it when it is a regular file. A file longer than
// `maxBytes` is a failure (EFBIG). Kind and permissions are those of the
// file that was read, not of a name that changed meanwhile.
PrivateFileRead ReadPrivateFile(const std::string& name, std::size_t maxBytes);

// Writes `bytes` under `pending` (a name beside `name` that no directory
// search sees; any entry of that name is removed first), with the
// permissions 0600 whatever the umask, brings it to stable storage, renames
// it over `name` and brings the directory to stable storage too. Only then
// is the new content sure to survive a power cut. 0 or the errno of the
// failed step; `name` is then either as it was or wholly the new content,
// and the pending file is gone.
[[nodiscard]] int ReplacePrivateFile(const std::string& name, const std::string& pending,
                                     const std::string& bytes);

// Creates `name` with the permissions 0600 and writes `bytes` into it,
// brought to stable storage; never replaces an entry of that name (EEXIST)
// and never follows a link. 0 or the errno of the failed step, after which
// no half-written file is left.
[[nodiscard]] int CreatePrivateFile(const std::string& name, const std::string& bytes);

}  // namespace platform

#endif  // KRV_PLATFORM_PRIVATE_FILE_H_
