// Start-up of every program: standard descriptors and the file-size signal.
#include "platform/program_start.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {
namespace {

bool xfsz_ignored_at_start = false;

// Opens /dev/null on `fd` when `fd` is closed.
void FillClosedDescriptor(int fd) {
  if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return;
  // The lowest free descriptor is `fd` itself, since every lower standard
  // descriptor is open by now; no close-on-exec: the interpreter inherits it.
  const int opened = ::open("/dev/null", O_RDWR | O_NOCTTY);
  if (opened < 0) std::_Exit(errno != 0 ? errno : EIO);
  if (opened != fd) {
    if (::dup2(opened, fd) < 0) std::_Exit(errno != 0 ? errno : EIO);
    ::close(opened);
  }
}

}  // namespace

void StartProgram() {
  for (int fd = 0; fd <= 2; ++fd) FillClosedDescriptor(fd);
  struct sigaction old = {};
  if (sigaction(SIGXFSZ, nullptr, &old) == 0) xfsz_ignored_at_start = old.sa_handler == SIG_IGN;
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

bool FileSizeSignalIgnoredAtStart() {
  return xfsz_ignored_at_start;
}

}  // namespace platform
