// Starting the command interpreter named by COMSPEC and waiting for it.
#include "platform/interpreter.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/console.h"
#include "platform/paths.h"
#include "platform/program_start.h"
#include "platform/run_end.h"
#include "platform/written_places.h"

extern char** environ;

namespace platform {
namespace {

// The descriptor of the held lock that every interpreter keeps
// (KeepLockInInterpreter); -1: none.
int& KeptLock() {
  static int fd = -1;
  return fd;
}

// Where the kept lock is in the interpreter: above the single digits that a
// script may redirect with `exec 3>...`, so the script does not drop it by
// accident.
constexpr int kKeptLockInChild = 10;

// How long the interpreter's group has after SIGTERM before SIGKILL.
constexpr int kTermGraceMs = 2000;
constexpr int kPollMs = 20;

void SleepUninterrupted(int milliseconds) {
  struct timespec left = {milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// Reaps every ended process of the group (the interpreter, and what it
// left running, which comes to us as the subreaper) and tells whether any
// is left.
bool GroupAlive(pid_t group) {
  int status = 0;
  while (::waitpid(-group, &status, WNOHANG) > 0) {
  }
  return ::kill(-group, 0) == 0 || errno == EPERM;
}

// Waits up to `milliseconds` for the last process of the group to be gone,
// reaping what comes to us; tells whether none is left.
bool WaitGroupGone(pid_t group, int milliseconds) {
  for (int waited = 0; GroupAlive(group); waited += kPollMs) {
    if (waited >= milliseconds) return false;
    SleepUninterrupted(kPollMs);
  }
  return true;
}

// How long a group is waited for after SIGKILL. A process that SIGKILL
// cannot end at once (stuck in the kernel), or a zombie of the group whose
// parent has left it, is waited for a while, not for ever.
constexpr int kKilledWaitMs = 3 * kTermGraceMs;

// Ends every process of the interpreter's group (the interpreter was its
// leader, `group` its pid): SIGTERM, and SIGKILL to whatever is left after
// the grace time; returns once none is left. So nothing a batch file
// started writes into the spool after the run has ended.
void EndGroup(pid_t group) {
  ::kill(-group, SIGTERM);
  if (WaitGroupGone(group, kTermGraceMs)) return;
  ::kill(-group, SIGKILL);
  WaitGroupGone(group, kKilledWaitMs);
}

// Ends at once what the ended interpreter left running in its group, and
// returns once none of it is left. The interpreter must not be reaped yet:
// its zombie keeps the group's number from going to another group before
// the signal is sent. What left the group (setsid, or setpgid to a group
// of its own) cannot be reached from here: it still holds the lock the
// interpreter was given, so once the run has ended it keeps the next one
// waiting. Nor is a process running as another user (sudo), which we may
// not signal.
void KillLeftovers(pid_t group) {
  ::kill(-group, SIGKILL);
  WaitGroupGone(group, kKilledWaitMs);
}

// Reaps the ended processes of the group that came to us as the subreaper
// (left behind by the interpreter); those still running are left alone
// (they keep the lock the interpreter was given, if any).
void ReapGroup(pid_t group) {
  int status = 0;
  while (::waitpid(-group, &status, WNOHANG) > 0) {
  }
}

std::string& LastReason() {
  static std::string reason;
  return reason;
}

StartResult CannotStart(std::string reason) {
  LastReason() = std::move(reason);
  return StartResult::kCannotStart;
}

// What becomes of the processes that the interpreter left running.
enum class Leftovers { kKeep, kKill };

// Starts COMSPEC with `args` after it and waits for its end.
StartResult Run(std::vector<std::string> args, Leftovers leftovers) {
  CheckBreak();
  const char* comspec = std::getenv("COMSPEC");
  if (comspec == nullptr) return CannotStart("COMSPEC unset");
  if (*comspec == '\0') return CannotStart("COMSPEC is empty");
  const std::string shown = std::string("COMSPEC \"") + comspec + "\"";
  args.insert(args.begin(), comspec);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  ConsoleFlush();
  std::fflush(stderr);
  // What the batch file starts and leaves behind becomes our child when its
  // parent ends, instead of init's: its zombie then leaves its process group
  // only when we reap it, so the end of the group below is seen, whatever
  // init does.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  // What the interpreter writes is unknown here: only a flush of every
  // file system makes it durable.
  NoteUntrackedWrites();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The kept lock, without close-on-exec there: the interpreter and all it
  // starts hold it, and it is free again only when the last of them has
  // ended, even if we are killed first. (A dup2 onto its own number clears
  // close-on-exec too.)
  const int lock = KeptLock();
  if (lock >= 0) posix_spawn_file_actions_adddup2(&actions, lock, kKeptLockInChild);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Nothing else beyond the three standard descriptors reaches the
  // interpreter, also none that a library opened without close-on-exec.
  // (Closing one that is not open is no failure.)
  if (lock >= 0) {
    for (int fd = 3; fd < kKeptLockInChild; ++fd) posix_spawn_file_actions_addclose(&actions, fd);
    posix_spawn_file_actions_addclosefrom_np(&actions, kKeptLockInChild + 1);
  } else {
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  }
#endif
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with no blocked signals and SIGPIPE at its default (we
  // ignore it; an ignored signal would stay ignored in the child). The break
  // keys we catch are reset by exec itself; one that was ignored when we
  // started stays ignored in the child too.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  // SIGXFSZ as the host gave it to us: we ignore it only for our own writes.
  if (!FileSizeSignalIgnoredAtStart()) sigaddset(&defaults, SIGXFSZ);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  // A process group of its own, led by the interpreter: a break key that
  // ends the run ends the whole group, also what a batch file left running
  // in the background, and so does the end of a batch file. (The terminal's
  // Ctrl-C reaches only the server; the server passes the end on.)
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  pid_t pid = 0;
  // COMSPEC is a path, used as it stands (no search of PATH). The C library
  // reports a failed exec (ENOENT, EACCES, ...) as the result.
  const int err = posix_spawn(&pid, comspec, &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err != 0) {
    // A bare name is looked for in the current directory, not in PATH.
    const char* hint = std::strchr(comspec, '/') == nullptr ? " (not a path such as /bin/sh)" : "";
    return CannotStart(shown + ": " + std::strerror(err) + hint);
  }

  // The interpreter's end is waited for without reaping it, so that its
  // group keeps its number while the rest of it is ended. The wait watches
  // the process's descriptor beside the break keys, so a break key never
  // waits for the batch file's own end, however shortly before the wait
  // it came. (Without process descriptors, the end is looked for every
  // few milliseconds.)
  const UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  for (;;) {
    siginfo_t info = {};
    info.si_pid = 0;
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG) != 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (info.si_pid != 0) break;
    if (WaitForBreakOr(process.Get(), process.IsOpen() ? -1 : kPollMs) == Wakeup::kBreak) {
      EndGroup(pid);
      CheckBreak();  // the run ends now, with nothing of the group left
    }
  }
  if (leftovers == Leftovers::kKill) {
    KillLeftovers(pid);
  } else {
    int status = 0;
    ::waitpid(pid, &status, 0);
    ReapGroup(pid);
  }
  return StartResult::kRan;
}

}  // namespace

void KeepLockInInterpreter(const UniqueFd& lock) {
  KeptLock() = lock.Get();
}

std::string CannotStartReason() {
  return LastReason();
}

StartResult RunBatchFile(const std::string& batch_file, const std::vector<std::string>& args) {
  std::string script = HostPath(batch_file);
  // A name beginning with "-" would read as an option of the interpreter.
  if (!script.empty() && script[0] == '-') script.insert(0, "./");
  std::vector<std::string> all;
  all.reserve(args.size() + 1);
  all.push_back(script);
  all.insert(all.end(), args.begin(), args.end());
  // A batch file is one unit with all it starts: what it leaves running
  // could otherwise write into the spool once it has been mailed, and so
  // reach the next sender.
  return Run(std::move(all), Leftovers::kKill);
}

StartResult RunCommandLine(const std::string& command) {
  // An operator's command line may start something lasting on purpose.
  return Run({"-c", command}, Leftovers::kKeep);
}

}  // namespace platform
