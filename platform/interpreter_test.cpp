// Tests of starting the command interpreter.
#include "platform/interpreter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/lock_file.h"
#include "platform/written_places.h"
#include "testkit/scratch.h"

namespace {

using krv::testkit::ReadFile;
using krv::testkit::ScopedCwd;
using krv::testkit::ScopedEnv;
using krv::testkit::ScratchDir;

// Points standard output at `file` and standard input at a pipe holding
// "secret" for as long as it lives.
class ScopedStdio {
 public:
  explicit ScopedStdio(const std::string& file) {
    // Console text written before this point goes out first, so it reaches the old standard output
    // and not `file`.
    platform::ConsoleFlush();
    saved_out_ = ::dup(1);
    saved_in_ = ::dup(0);
    const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::close(out);
    int fds[2];
    if (::pipe(fds) == 0) {
      // Seven bytes fit in an empty pipe, so this cannot block although nothing reads yet. Once
      // the write end is closed, a reader of descriptor 0 meets end of file after the line instead
      // of waiting for more.
      if (::write(fds[1], "secret\n", 7) != 7) ADD_FAILURE();
      ::close(fds[1]);
      ::dup2(fds[0], 0);
      ::close(fds[0]);
    }
  }
  ~ScopedStdio() {
    // Descriptor 1 is still the file here, so console text written during the scope lands there.
    // The tests read out.txt only after the scope has closed for this reason.
    platform::ConsoleFlush();
    ::dup2(saved_out_, 1);
    ::dup2(saved_in_, 0);
    ::close(saved_out_);
    ::close(saved_in_);
  }

 private:
  int saved_out_;
  int saved_in_;
};

class InterpreterTest : public ::testing::Test {
 protected:
  ScratchDir dir_;
  ScopedEnv comspec_{"COMSPEC", std::string("/bin/sh")};
};

TEST_F(InterpreterTest, BatchArgumentsArriveWhole) {
  // Prints each argument in brackets on its own line, which shows where one ends and the next
  // begins. The `read` adds a "stdin:" line only if it gets one, so the pipe's "secret" would show
  // up in the output.
  dir_.Write("ARGS.BAT",
             "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n"
             "read line && echo \"stdin: $line\"\n"
             "exit 3\n");
  // Each of these changes if a shell parses it again: "a b" would split in two, "" would vanish,
  // "*" would become file names, and the `touch` commands would leave pwned or pwned2 behind.
  const std::vector<std::string> args = {
      "a b", "x;touch pwned", "$(id)", "`touch pwned2` ``", "'\"", "&|>", "", "-c", "*",
  };
  ScopedCwd cwd(dir_.path());
  {
    ScopedStdio stdio(dir_ / "out.txt");
    // The script ends with exit 3, yet kRan is expected: the result tells that the interpreter
    // ran, not how the script ended.
    EXPECT_EQ(platform::RunBatchFile("ARGS.BAT", args), platform::StartResult::kRan);
    EXPECT_EQ(platform::RunBatchFile(".\\ARGS.BAT", {"mapped"}), platform::StartResult::kRan);
  }
  std::string expected;
  for (const auto& a : args) expected += "[" + a + "]\n";
  expected += "[mapped]\n";
  EXPECT_EQ(ReadFile(dir_ / "out.txt"), expected);  // and nothing from standard input
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned2"));
}

TEST_F(InterpreterTest, CommandLineAndConsoleOrder) {
  ScopedCwd cwd(dir_.path());
  {
    ScopedStdio stdio(dir_ / "out.txt");
    // Must be in the file before the child writes "child", although both reach it by different
    // ways.
    platform::ConsoleWriteLine("before");
    // `cat` copies its standard input to the output, so "secret" would appear after "child" if the
    // command could read the pipe.
    EXPECT_EQ(platform::RunCommandLine("echo child; cat"), platform::StartResult::kRan);
    platform::ConsoleWriteLine("after");
  }
  EXPECT_EQ(ReadFile(dir_ / "out.txt"), "before\nchild\nafter\n");
}

// The interpreter may write anywhere: the next flush covers every file system.
TEST_F(InterpreterTest, ItsWritesAreFlushedWithEveryFileSystem) {
  // Starts from an empty record, so `untracked` below can only come from this run.
  platform::ForgetPlacesWritten();
  EXPECT_EQ(platform::RunCommandLine("true"), platform::StartResult::kRan);
  EXPECT_TRUE(platform::PlacesWritten().untracked);
  platform::ForgetPlacesWritten();
}

// A handed-over lock is the one descriptor beyond the standard three that
// the interpreter gets, a script's own redirections leave it alone, and
// what it leaves running holds the lock after the call has returned.
TEST_F(InterpreterTest, WhatItLeavesRunningKeepsTheHandedLock) {
  ScopedCwd cwd(dir_.path());
  platform::UniqueFd held;
  ASSERT_EQ(platform::LockExclusive("L.LCK", platform::LockWait::kFailAtOnce, held), 0);
  // Without O_CLOEXEC this would pass into a started program by itself, so its absence from the
  // output shows that it was closed on purpose.
  const platform::UniqueFd stray(::open("/dev/null", O_RDONLY));  // not close-on-exec
  ASSERT_TRUE(stray.IsOpen());
  platform::KeepLockInInterpreter(held);
  {
    ScopedStdio stdio(dir_ / "out.txt");
    // Prints the numbers from 3 to 12 that are open in the shell; only the lock, at 10, may show.
    // The script then takes 3 for itself and leaves a `sleep` behind, which inherits 10. Its own
    // output goes to /dev/null.
    EXPECT_EQ(platform::RunCommandLine("for n in 3 4 5 6 7 8 9 10 11 12; do"
                                       " [ -e /dev/fd/$n ] && printf '%s ' $n; done;"
                                       " exec 3>/dev/null; sleep 1 >/dev/null 2>&1 &"),
              platform::StartResult::kRan);
  }
  // An empty descriptor ends the handing over, so later runs do not get the lock.
  platform::KeepLockInInterpreter(platform::UniqueFd());
  EXPECT_EQ(ReadFile(dir_ / "out.txt"), "10 ");
  ASSERT_EQ(held.Close(), 0);
  platform::UniqueFd again;
  // An flock belongs to the open file, not to one descriptor: the copy in the `sleep` keeps it
  // after `held` is closed. The waiting call below gets the lock once that second is over.
  EXPECT_EQ(platform::LockExclusive("L.LCK", platform::LockWait::kFailAtOnce, again), EWOULDBLOCK);
  EXPECT_EQ(platform::LockExclusive("L.LCK", platform::LockWait::kUntilFree, again), 0);
}

// A batch file is one unit with what it starts: a child it left in the
// background is gone when the call returns, and with it its hold on a
// handed-over lock.
TEST_F(InterpreterTest, WhatABatchFileLeavesRunningEndsWithIt) {
  ScopedCwd cwd(dir_.path());
  dir_.Write("BG.BAT", "sleep 30 >/dev/null 2>&1 &\necho $! >child.pid\n");
  platform::UniqueFd held;
  ASSERT_EQ(platform::LockExclusive("L.LCK", platform::LockWait::kFailAtOnce, held), 0);
  platform::KeepLockInInterpreter(held);
  EXPECT_EQ(platform::RunBatchFile("BG.BAT", {}), platform::StartResult::kRan);
  platform::KeepLockInInterpreter(platform::UniqueFd());
  const pid_t child = static_cast<pid_t>(std::stol(ReadFile(dir_ / "child.pid")));
  // Signal 0 only asks whether the process exists. ESRCH also means that it was reaped, as a
  // zombie would still be found.
  EXPECT_EQ(::kill(child, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  ASSERT_EQ(held.Close(), 0);
  platform::UniqueFd again;
  // Failing at once is the point: the 30-second `sleep` would still hold the lock if it were
  // alive.
  EXPECT_EQ(platform::LockExclusive("L.LCK", platform::LockWait::kFailAtOnce, again), 0);
}

TEST_F(InterpreterTest, CannotStart) {
  // Mode 0644 has no execute bit, so even root gets "Permission denied" when starting it.
  dir_.Write("not-executable", "echo hi\n", 0644);
  const struct {
    const char* what;
    std::optional<std::string> comspec;
    std::string reason;
  } cases[] = {
      {"unset", std::nullopt, "COMSPEC unset"},
      {"empty", std::string(), "COMSPEC is empty"},
      {"a bare name", std::string("sh"),
       "COMSPEC \"sh\": No such file or directory (not a path such as /bin/sh)"},
      {"no such program", dir_ / "no-such-shell",
       "COMSPEC \"" + dir_ / "no-such-shell" + "\": No such file or directory"},
      {"a directory", dir_.path(), "COMSPEC \"" + dir_.path() + "\": Permission denied"},
      {"not executable", dir_ / "not-executable",
       "COMSPEC \"" + dir_ / "not-executable" + "\": Permission denied"},
  };
  for (const auto& c : cases) {
    // Hides the fixture's /bin/sh for one case; no value stands for an unset variable, which
    // differs from an empty one.
    ScopedEnv comspec("COMSPEC", c.comspec);
    EXPECT_EQ(platform::RunCommandLine("true"), platform::StartResult::kCannotStart) << c.what;
    // X.BAT does not exist, yet the reason expected below is still the one about COMSPEC.
    EXPECT_EQ(platform::RunBatchFile("X.BAT", {}), platform::StartResult::kCannotStart) << c.what;
    EXPECT_EQ(platform::CannotStartReason(), c.reason) << c.what;
  }
}

}  // namespace
