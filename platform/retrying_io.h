// Inside the platform library only: the system calls on descriptors that a
// signal may interrupt, retried after it. A break key that arrived ends the
// run at the retry (CheckBreak).
#ifndef KRV_PLATFORM_RETRYING_IO_H_
#define KRV_PLATFORM_RETRYING_IO_H_

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/run_end.h"
#include "platform/unique_fd.h"

namespace platform {

// The permissions of every file the programs create (before the umask
// takes its bits away): the owner reads and writes, the group reads (the
// BBS side reads the replies through the station's group), others nothing.
// The files that hold a lock or a secret are the owner's alone (0600).
constexpr mode_t kNewFileMode = 0640;

// open() of a host path, always close-on-exec; a closed owner with errno set
// on failure.
UniqueFd OpenRetrying(const std::string& path, int flags, mode_t mode = kNewFileMode);

// Reads up to `size` bytes; the count (0 at the end), or -1 with errno set.
ssize_t ReadRetrying(int fd, char* bytes, std::size_t size);

// Calls `piece(done)`, a system call that moves up to the rest of `size`
// bytes and gives their count or -1 with errno set, until all `size` bytes
// are done; a signal's interruption is retried. 0 or the errno of the
// failure, with `done` bytes moved.
template <typename Piece>
[[nodiscard]] int MoveAll(std::size_t size, std::size_t& done, Piece piece) {
  done = 0;
  while (done < size) {
    const ssize_t n = piece(done);
    if (n < 0) {
      if (errno == EINTR) {
        CheckBreak();
        continue;
      }
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Writes all of `bytes`; 0 or the errno of the failure.
[[nodiscard]] int WriteAll(int fd, const char* bytes, std::size_t size);
// Reads up to `size` bytes at `offset` (pread) into `bytes`, fewer only at
// the end of the file; `done` is how many were read, also before a failure.
// 0 or the errno of the failure. A break seen at a retried read ends the run.
[[nodiscard]] int PreadAll(int fd, std::uint64_t offset, char* bytes, std::size_t size,
                           std::size_t& done);
// Writes all of `bytes` at `offset` (pwrite); 0 or the errno of the failure.
[[nodiscard]] int PwriteAll(int fd, std::uint64_t offset, const char* bytes, std::size_t size);
// The same for the file at host path `path`, whose write (of what was
// written, also before a failure) is reported at the offset it went to.
[[nodiscard]] int WriteAllReported(int fd, const std::string& path, const char* bytes,
                                   std::size_t size);

}  // namespace platform

#endif  // KRV_PLATFORM_RETRYING_IO_H_
