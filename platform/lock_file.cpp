// Lock files created with O_CREAT | O_EXCL, and an interruptible sleep.
#include "platform/lock_file.h"

#include <fcntl.h>

#include <cerrno>
#include <ctime>

#include "platform/paths.h"
#include "platform/retrying_io.h"
#include "platform/run_end.h"

namespace platform {

int CreateLockFile(const std::string& name) {
  CheckBreak();
  // Nothing is written, so a failing close loses nothing: the lock exists.
  const UniqueFd fd = OpenRetrying(HostPath(name), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, 0644);
  return fd.IsOpen() ? 0 : errno;
}

void SleepMilliseconds(int milliseconds) {
  CheckBreak();
  if (milliseconds <= 0) return;
  struct timespec left;
  left.tv_sec = milliseconds / 1000;
  left.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // A signal cuts the sleep short; the break check then ends the run, any
  // other signal only resumes the rest of the wait.
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) CheckBreak();
  CheckBreak();
}

}  // namespace platform
