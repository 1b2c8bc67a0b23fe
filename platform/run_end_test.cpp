// Tests of the end of a run: the exit handler, failures, break keys and
// exhausted memory. Each case ends a process, so each runs as a death test.
#include "platform/run_end.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <new>
#include <string>
#include <thread>

#include "platform/console.h"
#include "platform/interpreter.h"
#include "testkit/scratch.h"

namespace {

using krv::testkit::ReadFile;
using krv::testkit::ScopedEnv;
using krv::testkit::ScratchDir;

// Where the handlers of the child record each call: one line per call.
std::string record_file;

void Record(int code) {
  const std::string line = std::to_string(code) + "\n";
  const int fd = ::open(record_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd >= 0) {
    if (::write(fd, line.data(), line.size()) < 0) {
    }
    ::close(fd);
  }
}

void RecordingHandler(int code) {
  Record(code);
}

void FailingHandler(int code) {
  Record(code);
  platform::Fail(EACCES);
}

// Sends SIGTERM to this process after a short while, from a child of its own.
void TerminateSoon() {
  const pid_t parent = ::getpid();
  if (::fork() == 0) {
    ::usleep(200 * 1000);
    ::kill(parent, SIGTERM);
    std::_Exit(0);
  }
}

class RunEndDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { record_file = dir_ / "calls.txt"; }
  std::string Calls() const { return ReadFile(record_file); }
  ScratchDir dir_;
};

TEST_F(RunEndDeathTest, HandlerRunsOnceWithTheCode) {
  EXPECT_EXIT(
      {
        platform::InstallExitHandler(RecordingHandler);
        platform::EndRun(7);
      },
      ::testing::ExitedWithCode(7), "");
  EXPECT_EQ(Calls(), "7\n");
}

TEST_F(RunEndDeathTest, NormalEndFlushesConsole) {
  EXPECT_EXIT(
      {
        platform::InstallExitHandler(RecordingHandler);
        platform::ConsoleWrite("buffered");
        ::dup2(2, 1);  // the death test sees standard error
        platform::EndRun(0);
      },
      ::testing::ExitedWithCode(0), "buffered");
  EXPECT_EQ(Calls(), "0\n");
}

TEST_F(RunEndDeathTest, FailureInsideHandlerEndsWithItsCode) {
  EXPECT_EXIT(
      {
        platform::InstallExitHandler(FailingHandler);
        platform::EndRun(0);
      },
      ::testing::ExitedWithCode(EACCES), "");
  EXPECT_EQ(Calls(), "0\n");
}

void InterruptedHandler(int code) {
  ::raise(SIGTERM);
  platform::ConsoleWrite("");  // would end the run if a break still counted
  Record(code);
}

TEST_F(RunEndDeathTest, BreakKeyDuringHandlerLetsItFinish) {
  EXPECT_EXIT(
      {
        platform::InstallExitHandler(InterruptedHandler);
        platform::EndRun(7);
      },
      ::testing::ExitedWithCode(7), "");
  EXPECT_EQ(Calls(), "7\n");
}

TEST_F(RunEndDeathTest, FailNeverEndsWithZero) {
  const struct {
    int err;
    int code;
  } cases[] = {{ENOSPC, ENOSPC}, {EACCES, EACCES}, {0, EIO}};
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          platform::InstallExitHandler(RecordingHandler);
          platform::Fail(c.err);
        },
        ::testing::ExitedWithCode(c.code), "")
        << c.err;
  }
  EXPECT_EQ(Calls(), std::to_string(ENOSPC) + "\n" + std::to_string(EACCES) + "\n" +
                         std::to_string(EIO) + "\n");
}

TEST_F(RunEndDeathTest, InstallReturnsThePreviousHandler) {
  EXPECT_EXIT(
      {
        const bool first = platform::InstallExitHandler(FailingHandler) == nullptr;
        const bool second = platform::InstallExitHandler(RecordingHandler) == FailingHandler;
        platform::EndRun(first && second ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The handler installed before ChainingHandler, which it re-installs.
platform::ExitHandler chained = nullptr;

void ChainingHandler(int code) {
  platform::InstallExitHandler(chained);
  Record(-code);  // told apart from the chained handler's line by its sign
}

void ChainingThenFailingHandler(int code) {
  platform::InstallExitHandler(chained);
  Record(-code);
  platform::Fail(EACCES);
}

TEST_F(RunEndDeathTest, ReinstalledHandlerRunsAfterTheOneThatReinstalledIt) {
  const struct {
    platform::ExitHandler last;
    int exitCode;
    std::string calls;
  } cases[] = {
      // The chain runs the last installed first, each with the run's code.
      {ChainingHandler, 7, "-7\n7\n"},
      // A failure inside a handler goes on with the chained one, which is
      // entered once, with the code of the failure.
      {ChainingThenFailingHandler, EACCES, "-7\n" + std::to_string(EACCES) + "\n"},
  };
  for (const auto& c : cases) {
    ::unlink(record_file.c_str());
    EXPECT_EXIT(
        {
          platform::InstallExitHandler(RecordingHandler);
          chained = platform::InstallExitHandler(c.last);
          platform::EndRun(7);
        },
        ::testing::ExitedWithCode(c.exitCode), "");
    EXPECT_EQ(Calls(), c.calls);
  }
}

TEST_F(RunEndDeathTest, ExhaustedMemoryEndsWith203) {
  EXPECT_EXIT(
      {
        platform::InstallExitHandler(RecordingHandler);
        // What operator new calls when no memory is left.
        std::new_handler on_failure = std::get_new_handler();
        if (on_failure != nullptr) on_failure();
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(platform::kExitOutOfMemory), "");
  EXPECT_EQ(Calls(), "203\n");
}

TEST_F(RunEndDeathTest, BreakKeysRaiseAFlagTheNextOperationChecks) {
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
    EXPECT_EXIT(
        {
          platform::InstallExitHandler(RecordingHandler);
          ::raise(sig);
          if (!platform::BreakPending()) std::_Exit(1);
          platform::ConsoleWrite("x");  // checks the flag first
          std::_Exit(2);
        },
        ::testing::ExitedWithCode(platform::kExitBreak), "")
        << sig;
  }
  EXPECT_EQ(Calls(), "255\n255\n255\n255\n");
}

TEST_F(RunEndDeathTest, BreakKeyIgnoredAtStartStaysIgnored) {
  // As under nohup: a hang-up neither ends the run nor the interpreter.
  EXPECT_EXIT(
      {
        ::signal(SIGHUP, SIG_IGN);
        ScopedEnv comspec("COMSPEC", std::string("/bin/sh"));
        platform::InstallExitHandler(RecordingHandler);
        ::raise(SIGHUP);
        if (platform::BreakPending()) std::_Exit(1);
        ::dup2(2, 1);  // the death test sees standard error
        platform::RunCommandLine("kill -HUP $$; echo child-alive");
        platform::ConsoleWriteLine("parent-alive");
        platform::EndRun(0);
      },
      ::testing::ExitedWithCode(0), "child-alive\nparent-alive");
  EXPECT_EQ(Calls(), "0\n");
}

// The window a random break seldom hits: the signal is handled while the
// waiting thread is not yet in (or not interrupted in) its wait. Here the
// waiting thread blocks the break keys, so only the wakeup of the wait
// itself can end it at once; a lost break would wait for its time limit.
TEST_F(RunEndDeathTest, BreakHandledOutsideTheWaitStillEndsIt) {
  EXPECT_EXIT(
      {
        platform::InstallExitHandler(RecordingHandler);
        std::thread breaker([] {
          ::usleep(100 * 1000);
          ::raise(SIGTERM);  // handled on this thread: the waiting one blocks it
        });
        sigset_t breaks;
        sigemptyset(&breaks);
        sigaddset(&breaks, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &breaks, nullptr);
        const auto start = std::chrono::steady_clock::now();
        const platform::Wakeup wakeup = platform::WaitForBreakOr(-1, 5 * 1000);
        breaker.join();
        // At once: long before the wait's own limit.
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(3)) std::_Exit(3);
        if (wakeup == platform::Wakeup::kBreak) platform::CheckBreak();
        std::_Exit(2);
      },
      ::testing::ExitedWithCode(platform::kExitBreak), "");
  EXPECT_EQ(Calls(), "255\n");
}

TEST_F(RunEndDeathTest, SignalDuringBlockingReadEndsWith255) {
  EXPECT_EXIT(
      {
        platform::InstallExitHandler(RecordingHandler);
        int fds[2];
        if (::pipe(fds) != 0) std::_Exit(1);
        ::dup2(fds[0], 0);  // the write end stays open: the read blocks
        TerminateSoon();
        std::string line;
        platform::ConsoleReadLine(line);
        std::_Exit(2);
      },
      ::testing::ExitedWithCode(platform::kExitBreak), "");
  EXPECT_EQ(Calls(), "255\n");
}

TEST_F(RunEndDeathTest, SignalWhileInterpreterRunsEndsWith255) {
  EXPECT_EXIT(
      {
        ScopedEnv comspec("COMSPEC", std::string("/bin/sh"));
        platform::InstallExitHandler(RecordingHandler);
        TerminateSoon();
        // It runs on after the end (a break key ends the run at once).
        platform::RunCommandLine("exec sleep 3 >/dev/null 2>&1");
        std::_Exit(2);
      },
      ::testing::ExitedWithCode(platform::kExitBreak), "");
  EXPECT_EQ(Calls(), "255\n");
}

}  // namespace
