// Ownership and closing of file descriptors.
#include "platform/unique_fd.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    UniqueFd old(fd_);  // closed at the end of this scope
    fd_ = other.Release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  const int saved = errno;
  (void)Close();
  errno = saved;
}

int UniqueFd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

int UniqueFd::Close() {
  if (fd_ < 0) return 0;
  // Given up before the call: a failure that ends the run must not find the
  // descriptor still owned and close it again. EINTR from close means the
  // descriptor is gone already (Linux).
  if (::close(Release()) != 0 && errno != EINTR) return errno;
  return 0;
}

}  // namespace platform
