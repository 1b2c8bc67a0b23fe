// Files of a folder that another user may write, reached through a
// descriptor of the folder: nothing there is followed (a symbolic link, a
// hard link to a file elsewhere), waited on (a fifo, a device) or read past
// a bound, and every name is one part, never a path.
//
// A program that runs with rights the folder's writer has not (the BBS
// side's user over the station) opens the folder once (OpenFolder,
// OpenFolderBeneath) and does all its work relative to that descriptor, so
// a folder renamed or replaced by a link meanwhile does not turn the work
// onto another place.
#ifndef KRV_PLATFORM_FOLDER_FILES_H_
#define KRV_PLATFORM_FOLDER_FILES_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace platform {

// Opens the folder `path` (a host path given by the program's caller: the
// folders on the way are followed as they stand, the last part is not). 0
// with `out` open, or the errno of the failure (ELOOP, ENOTDIR for a link
// or a file).
[[nodiscard]] int OpenFolder(const std::string& path, UniqueFd& out);

// Opens the folder `relative` beneath the open folder `base`, one part at a
// time, following no link: "" and "." give `base` again; an absolute path,
// a part "..", a link or anything that is not a folder on the way is
// refused (EPERM for the first two, ELOOP or ENOTDIR otherwise). "/" and
// "\" both separate parts.
[[nodiscard]] int OpenFolderBeneath(int base, const std::string& relative, UniqueFd& out);

// True when `name` can be one entry of a folder: not empty, not "." or "..",
// no "/", "\" or NUL.
bool IsSinglePart(const std::string& name);

// What a file read from a folder of another user must be. Every file must
// be a regular file with one link (a hard link would make another file's
// bytes readable through the folder); `owners` (empty: any) lists the users
// that may own it.
struct FileRule {
  std::vector<uid_t> owners;
  std::uint64_t maxBytes = 1u << 20;
};

// The identity of a file opened by ReadFileAt, to tell later whether a name
// still holds that same file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  uid_t owner = 0;
  unsigned mode = 0;  // the permission bits
  bool operator==(const FileIdentity&) const = default;
};

// Reads the whole file `name` of the folder `dir` under `rule`. 0, ENOENT
// when there is none, or: ELOOP (a symbolic link), EINVAL (no regular file:
// a folder, fifo, device or socket; never waited on), EMLINK (more than one
// link), EPERM (an owner the rule does not allow), EFBIG (larger than the
// bound), or the errno of another failure. `id` gets the file's identity.
[[nodiscard]] int ReadFileAt(int dir, const std::string& name, const FileRule& rule,
                             std::string& bytes, FileIdentity* id = nullptr);

// The identity of what `name` in `dir` is now, without following a link:
// 0, or the errno of the failure (ENOENT when there is none).
[[nodiscard]] int IdentityAt(int dir, const std::string& name, FileIdentity& id);

// Creates `name` in `dir` as a new file (never through a link, never over
// an existing name: EEXIST) with permissions `mode` (whatever the umask),
// writes `bytes` and brings it to stable storage. On a failure after the
// create, the new name is removed again. 0 or the errno of the failure.
[[nodiscard]] int CreateFileAt(int dir, const std::string& name, mode_t mode,
                               const std::string& bytes);

// Renames `from` to `to` within the folder `dir` (replacing `to`). 0 or
// the errno.
[[nodiscard]] int RenameAt(int dir, const std::string& from, const std::string& to);

// Removes the entry `name` of `dir` (a file or a link, never what it
// names; never a folder). 0 or the errno (ENOENT when there is none).
[[nodiscard]] int UnlinkAt(int dir, const std::string& name);

// Brings the names of the folder to stable storage. 0 or the errno.
[[nodiscard]] int SyncFolder(int dir);

// The names in the folder (without "." and ".."), in no order; empty when
// it cannot be read.
std::vector<std::string> NamesInFolder(int dir);

// The owner of the open file or folder, and this process's user.
[[nodiscard]] int OwnerOf(int fd, uid_t& owner);
uid_t ProcessUser();

}  // namespace platform

#endif  // KRV_PLATFORM_FOLDER_FILES_H_
