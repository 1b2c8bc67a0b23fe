// Inside the platform library only: the read-only attribute and the opens
// and creates that every kind of file shares.
//
// Read-only emulation: a regular file whose owner write bit is clear is
// read-only for every user, root included. Opening it for writing, creating
// a file over it and deleting it fail with EACCES.
#ifndef KRV_PLATFORM_FILE_ACCESS_H_
#define KRV_PLATFORM_FILE_ACCESS_H_

#include <sys/stat.h>

#include <cstddef>
#include <string>

#include "platform/paths.h"
#include "platform/unique_fd.h"

namespace platform {

// The bytes a file is read and written in at a time.
constexpr std::size_t kFileBlock = 64 * 1024;

// The DOS read-only attribute: a regular file without its owner write bit.
bool IsReadOnly(const struct stat& st);

// 0, or EACCES when `path` names a read-only file (links followed).
int CheckWritable(const std::string& path);

// Creates `path` (emptying an existing file) with `access` (O_WRONLY or
// O_RDWR), reported as a create or as a truncate to 0; a closed owner with
// errno set on failure.
UniqueFd CreateRetrying(const std::string& path, int access);

// Opens the existing file `path` for writing with `flags` (O_RDWR, or
// O_WRONLY | O_APPEND), noting it for the flush; a closed owner with errno
// set on failure, EACCES for a read-only file.
UniqueFd OpenForWriting(const std::string& path, int flags);

// `name` opened for reading and writing when it exists for the system: a
// regular file (links followed) that is not read-only and opens. Otherwise a
// closed owner. errno is left as it was.
UniqueFd OpenIfExistsForSystem(const std::string& name);

// Takes `fd` as the descriptor of an open file: 0, or the errno of the open
// that failed to give one.
int Adopt(UniqueFd& owner, UniqueFd fd);

// fsync that tolerates descriptors which cannot be synced (pipes, devices);
// any other failure ends the run.
void SyncFd(int fd, const std::string& name);

}  // namespace platform

#endif  // KRV_PLATFORM_FILE_ACCESS_H_
