// Random bytes through getrandom(2).
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/run_end.h"

namespace platform {

int ReadRandomBytes(std::size_t count, std::string& bytes) {
  CheckBreak();
  bytes.assign(count, '\0');
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::getrandom(bytes.data() + done, count - done, 0);
    if (n < 0) {
      if (errno == EINTR) {
        CheckBreak();
        continue;
      }
      const int err = errno;
      bytes.clear();
      return err;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace platform
