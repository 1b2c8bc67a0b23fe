// The mailer of the peer benchmark: stands in for /usr/sbin/sendmail when the
// mail system's vacation program answers the benchmark's messages. Ignores
// its arguments and writes the mail on standard input to a new file
// $KRV_PEER_OUT/reply.PID, so that every reply costs one file, as a reply of
// krv-server does, and no mail leaves the machine.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace krv {

int Main() {
  const char* dir = std::getenv("KRV_PEER_OUT");
  if (dir == nullptr) {
    std::fprintf(stderr, "mail_stub: KRV_PEER_OUT is not set\n");
    return 75;  // EX_TEMPFAIL, as a mailer says it
  }
  const std::string path = std::string(dir) + "/reply." + std::to_string(::getpid());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    return 75;
  }
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(0, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0 || ::write(fd, buffer, static_cast<std::size_t>(got)) != got) {
      std::perror(path.c_str());
      return 75;
    }
  }
  return ::close(fd) == 0 ? 0 : 75;
}

}  // namespace krv

int main() {
  return krv::Main();
}
