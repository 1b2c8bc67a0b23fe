// A break key sent at a random instant of a run ends it with 255, whatever
// the program was doing: above all while it waits (the register editor for
// its next command line, the server for PROCESS.BAT). Only hangs are
// looked for: each try has a generous time to end, and the tries run side
// by side so that the whole stays quick.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testkit/run.h"

extern char** environ;

namespace krv {

namespace {

constexpr int kTries = 500;  // a program
constexpr int kSideBySide = 16;
constexpr auto kGenerous = std::chrono::seconds(20);
constexpr int kBreaks[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// How one try ended: «255», «signal 15» (the break came before the program
// took the break keys over), «hang».
std::string OneTry(const std::string& program, const std::string& cwd, int delayUs, int sig) {
  int input[2];
  if (::pipe2(input, O_CLOEXEC) != 0) return "no pipe";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input stays open and empty: a program that reads it waits.
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = 0;
  const int err = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  if (err != 0) {
    ::close(input[1]);
    return "cannot start";
  }
  std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
  ::kill(pid, sig);
  const auto deadline = std::chrono::steady_clock::now() + kGenerous;
  int status = 0;
  std::string end = "hang";
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      end = WIFEXITED(status) ? std::to_string(WEXITSTATUS(status))
                              : "signal " + std::to_string(WTERMSIG(status));
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (end == "hang") {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ::close(input[1]);
  return end;
}

// Runs kTries tries of `program`, each in a station that `station` makes
// for it, the break after 0 to `spreadUs` microseconds; how many ended
// which way.
std::map<std::string, int> Tries(const std::string& program,
                                 const std::function<void(testkit::Station&)>& station,
                                 int spreadUs) {
  std::map<std::string, int> ends;
  std::mutex mutex;
  std::atomic<int> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kSideBySide; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t) * 7919u + 1u);
      for (int i = next++; i < kTries; i = next++) {
        std::string end;
        {
          testkit::Station s;
          {
            const std::lock_guard<std::mutex> lock(mutex);
            station(s);
          }
          const int delay = static_cast<int>(random() % static_cast<unsigned>(spreadUs));
          end = OneTry(program, s.dir.path(), delay, kBreaks[random() % 4]);
        }
        const std::lock_guard<std::mutex> lock(mutex);
        ++ends[end];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  return ends;
}

// 255, or the default end of the signal itself when it came before the
// program could take it; never a hang or any other end.
void ExpectOnlyBreakEnds(const std::map<std::string, int>& ends) {
  int breaks = 0;
  for (const auto& [end, count] : ends) {
    const bool signalEnd = end.rfind("signal ", 0) == 0;
    EXPECT_TRUE(end == "255" || signalEnd) << count << " tries ended with " << end;
    if (end == "255") breaks += count;
  }
  EXPECT_GT(breaks, 0);
}

TEST(Breaks, TheRegisterEditorWaitingForACommandEndsAtOnce) {
  const std::map<std::string, int> ends = Tries(
      testkit::Program("qormedit"), [](testkit::Station&) {}, 6000);
  ExpectOnlyBreakEnds(ends);
}

TEST(Breaks, ARunWaitingForProcessBatEndsAtOnce) {
  setenv("COMSPEC", "/bin/sh", 1);
  const std::map<std::string, int> ends = Tries(
      testkit::Program("krv-server"),
      [](testkit::Station& s) {
        s.AddFileDirectory('A', "files/", "Files");
        s.File("files/README.TXT", "read me\r\n");
        s.Templates({"SP $f", "$C"});
        s.File("PROCESS.BAT", "exec sleep 60\n");
        s.WriteConfig();
        s.MailFile("fs.in",
                   {{.from = "JA1ABC@JA1XYZ", .to = "FILESRV@JA1XYZ", .body = {"DA README.TXT"}}});
      },
      15000);
  ExpectOnlyBreakEnds(ends);
}

}  // namespace

}  // namespace krv
