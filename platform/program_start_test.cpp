// Tests of the start-up call. Each case changes process-wide state, so each
// runs in a child process of its own.
#include "platform/program_start.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "platform/interpreter.h"
#include "testkit/scratch.h"

namespace {

using krv::testkit::ScopedEnv;
using krv::testkit::ScratchDir;

// Runs `body` in a child and gives its exit code.
int InChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) std::_Exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool Ignored(int sig) {
  struct sigaction now = {};
  return sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

TEST(ProgramStart, ClosedStandardDescriptorsBecomeDevNull) {
  ScratchDir dir;
  const std::string file = dir / "file";
  for (int closed : {0, 1, 2}) {
    const int code = InChild([&] {
      // Every standard descriptor from `closed` on is closed.
      for (int fd = closed; fd <= 2; ++fd) ::close(fd);
      platform::StartProgram();
      const int opened = ::open(file.c_str(), O_WRONLY | O_CREAT, 0644);
      if (opened <= 2) return 1;  // a later file took a standard descriptor
      if (::write(1, "x", 1) != 1) return 2;
      return 0;
    });
    EXPECT_EQ(code, 0) << "from descriptor " << closed << " on closed";
  }
}

// The program ignores SIGXFSZ; the interpreter it starts gets it as the
// host gave it to the program.
TEST(ProgramStart, FileSizeSignal) {
  ScratchDir dir;
  ScopedEnv comspec("COMSPEC", std::string("/bin/sh"));
  for (bool ignoredByHost : {false, true}) {
    const std::string status = dir / (ignoredByHost ? "ignored" : "default");
    const int code = InChild([&] {
      signal(SIGXFSZ, ignoredByHost ? SIG_IGN : SIG_DFL);
      platform::StartProgram();
      if (!Ignored(SIGXFSZ)) return 1;
      if (platform::RunCommandLine("cat /proc/$$/status > '" + status + "'") !=
          platform::StartResult::kRan) {
        return 2;
      }
      return 0;
    });
    ASSERT_EQ(code, 0);
    std::ifstream in(status);
    std::string line;
    unsigned long long mask = 0;
    while (std::getline(in, line)) {
      if (line.rfind("SigIgn:", 0) == 0) mask = std::stoull(line.substr(7), nullptr, 16);
    }
    EXPECT_EQ((mask >> (SIGXFSZ - 1)) & 1, ignoredByHost ? 1u : 0u)
        << "host " << (ignoredByHost ? "ignored" : "left") << " SIGXFSZ";
  }
}

}  // namespace
