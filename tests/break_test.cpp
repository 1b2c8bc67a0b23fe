// A break key sent at a random instant of a run ends it with 255, whatever
// the program was doing: above all while it waits (the register editor for
// its next command line, the server for PROCESS.BAT). Only hangs are
// looked for: each try has a generous time to end, and the tries run side
// by side so that the whole stays quick. 500 tries a program, 1,000 in all;
// KRV_BREAK_TRIES sets another number a program for a longer soak.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testkit/run.h"
#include "testkit/scratch.h"

extern char** environ;

namespace krv {

namespace {

constexpr int kDefaultTries = 500;  // a program
constexpr int kSideBySide = 16;
constexpr auto kGenerous = std::chrono::seconds(20);
constexpr int kBreaks[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

int Tries() {
  const char* set = std::getenv("KRV_BREAK_TRIES");
  const int tries = set == nullptr ? 0 : std::atoi(set);
  return tries > 0 ? tries : kDefaultTries;
}

// Whether process `pid` sleeps in a wait now (its state in /proc).
bool Asleep(pid_t pid) {
  const std::string stat = testkit::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}

// How one try ended: «255», «signal 15» (the break came before the program
// took the break keys over), «hang»; `asleep` whether the break came while
// the program slept in a wait. A `delayUs` below 0 sends the break once the
// program is first seen asleep, and `delayUs` becomes the time that took.
std::string OneTry(const std::string& program, const std::string& cwd, int& delayUs, int sig,
                   bool& asleep) {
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
  if (delayUs >= 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    asleep = Asleep(pid);
  } else {
    const auto start = std::chrono::steady_clock::now();
    const auto limit = start + std::chrono::seconds(5);
    while (!(asleep = Asleep(pid)) && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    delayUs = static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count());
  }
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

// How the tries ended, and how many breaks came while the program slept in
// a wait.
struct Ends {
  std::map<std::string, int> count;
  int asleep = 0;
};

// Runs Tries() tries of `program`, each in a station that `station` makes
// for it, the break at a random instant up to three times as long as the
// program takes to reach its wait (measured first: a build under the
// sanitizers starts several times slower), so that the breaks fall before
// the program takes the break keys over, while it works and in the wait.
Ends RunTries(const std::string& program, const std::function<void(testkit::Station&)>& station) {
  const int tries = Tries();
  std::vector<int> reach;
  for (int i = 0; i < 7; ++i) {
    testkit::Station s;
    station(s);
    int delay = -1;
    bool asleep = false;
    const std::string end = OneTry(program, s.dir.path(), delay, SIGTERM, asleep);
    EXPECT_TRUE(end == "255" || end.rfind("signal ", 0) == 0) << "a break in the wait: " << end;
    reach.push_back(delay);
  }
  std::sort(reach.begin(), reach.end());
  const int spreadUs = std::max(2000, 3 * reach[reach.size() / 2]);
  std::printf("%s reaches its wait in %d us; breaks within %d us\n", program.c_str(),
              reach[reach.size() / 2], spreadUs);
  Ends ends;
  std::mutex mutex;
  std::atomic<int> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kSideBySide; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t) * 7919u + 1u);
      for (int i = next++; i < tries; i = next++) {
        std::string end;
        bool asleep = false;
        {
          testkit::Station s;
          {
            const std::lock_guard<std::mutex> lock(mutex);
            station(s);
          }
          int delay = static_cast<int>(random() % static_cast<unsigned>(spreadUs));
          end = OneTry(program, s.dir.path(), delay, kBreaks[random() % 4], asleep);
        }
        const std::lock_guard<std::mutex> lock(mutex);
        ++ends.count[end];
        ends.asleep += asleep;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  return ends;
}

// 255, or the default end of the signal itself when it came before the
// program could take it; never a hang or any other end. A tenth of the
// breaks at least came in the wait itself, or the instants missed it.
void ExpectOnlyBreakEnds(const Ends& ends) {
  int breaks = 0;
  std::string summary;
  for (const auto& [end, count] : ends.count) {
    const bool signalEnd = end.rfind("signal ", 0) == 0;
    EXPECT_TRUE(end == "255" || signalEnd) << count << " tries ended with " << end;
    if (end == "255") breaks += count;
    summary += " " + end + ": " + std::to_string(count) + ",";
  }
  EXPECT_GT(breaks, 0);
  EXPECT_GE(ends.asleep * 10, Tries()) << "breaks in a wait: " << ends.asleep;
  std::printf("%d tries;%s %d of the breaks in a wait\n", Tries(), summary.c_str(), ends.asleep);
}

TEST(Breaks, TheRegisterEditorWaitingForACommandEndsAtOnce) {
  const Ends ends = RunTries(testkit::Program("qormedit"), [](testkit::Station&) {});
  ExpectOnlyBreakEnds(ends);
}

TEST(Breaks, ARunWaitingForProcessBatEndsAtOnce) {
  setenv("COMSPEC", "/bin/sh", 1);
  const Ends ends = RunTries(testkit::Program("krv-server"), [](testkit::Station& s) {
    s.AddFileDirectory('A', "files/", "Files");
    s.File("files/README.TXT", "read me\r\n");
    s.Templates({"SP $f", "$C"});
    s.File("PROCESS.BAT", "exec sleep 60\n");
    s.WriteConfig();
    s.MailFile("fs.in",
               {{.from = "JA1ABC@JA1XYZ", .to = "FILESRV@JA1XYZ", .body = {"DA README.TXT"}}});
  });
  ExpectOnlyBreakEnds(ends);
}

}  // namespace

}  // namespace krv
