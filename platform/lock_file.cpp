// Lock files created with O_CREAT | O_EXCL, flock locks, and an
// interruptible sleep.
#include "platform/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <utility>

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

int LockExclusive(const std::string& name, LockWait wait, UniqueFd& held) {
  CheckBreak();
  (void)held.Close();
  // Read-only is enough for flock, so whoever may open the file may hold the
  // lock: it is created for its owner alone. O_NONBLOCK: a fifo of that name
  // must not hang the open.
  UniqueFd fd = OpenRetrying(HostPath(name), O_RDONLY | O_CREAT | O_NOCTTY | O_NONBLOCK, 0600);
  if (!fd.IsOpen()) return errno;
  const int operation = wait == LockWait::kUntilFree ? LOCK_EX : LOCK_EX | LOCK_NB;
  while (::flock(fd.Get(), operation) != 0) {
    if (errno != EINTR) return errno == EAGAIN ? EWOULDBLOCK : errno;
    CheckBreak();  // a break key ends the wait; any other signal resumes it
  }
  held = std::move(fd);
  return 0;
}

bool OthersMayOpen(const std::string& name) {
  struct stat st;
  if (::stat(HostPath(name).c_str(), &st) != 0) return false;
  return (st.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0;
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
