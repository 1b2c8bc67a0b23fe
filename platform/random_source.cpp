// The system's random source; see random_source.h.
#include "platform/random_source.h"

#include <sys/random.h>

#include <cerrno>

namespace platform {

int FillRandom(void* bytes, std::size_t size) {
  auto* out = static_cast<unsigned char*>(bytes);
  std::size_t done = 0;
  // A request above 256 bytes may be cut short by a signal: go on from
  // where it stopped.
  while (done < size) {
    const ssize_t n = ::getrandom(out + done, size - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace platform
