// open, read and write retried after a signal.
#include "platform/retrying_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/run_end.h"

namespace platform {

UniqueFd OpenRetrying(const std::string& path, int flags, mode_t mode) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EINTR) return UniqueFd(fd);
    CheckBreak();
  }
}

ssize_t ReadRetrying(int fd, char* bytes, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, bytes, size);
    if (n >= 0 || errno != EINTR) return n;
    CheckBreak();
  }
}

int WriteAll(int fd, const char* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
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

}  // namespace platform
