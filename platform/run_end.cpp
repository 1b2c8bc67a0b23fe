// The one way a run ends: the chain of exit handlers, the break-key flag
// and the out-of-memory handler.
#include "platform/run_end.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/console.h"

namespace platform {
namespace {

volatile sig_atomic_t break_flag = 0;  // the signal number of a pending break key
ExitHandler exit_handler = nullptr;
bool installed = false;
bool ending = false;  // EndRun has begun: break keys no longer interrupt it
EndCause end_cause;

// The self-pipe of the break keys: the signal writes a byte to [1], and
// every wait watches [0], so a break that came just before a wait began
// still ends it. -1 when it could not be made (the waits then rely on the
// interrupted call alone).
int break_pipe[2] = {-1, -1};

// Async-signal-safe: it only raises the flag that the next platform
// operation (or the interrupted system call) checks, and wakes a wait.
void OnBreakSignal(int sig) {
  const int saved = errno;
  break_flag = sig;
  if (break_pipe[1] >= 0) {
    const char byte = 1;
    // A full pipe already wakes every wait.
    (void)!::write(break_pipe[1], &byte, 1);
  }
  errno = saved;
}

void DrainBreakPipe() {
  char bytes[64];
  while (break_pipe[0] >= 0 && ::read(break_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

void OnOutOfMemory() {
  OutOfMemory();
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGINT:
      return "SIGINT";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

void InstallOnce() {
  if (installed) return;
  installed = true;
  if (::pipe2(break_pipe, O_CLOEXEC | O_NONBLOCK) != 0) break_pipe[0] = break_pipe[1] = -1;
  struct sigaction action = {};
  action.sa_handler = OnBreakSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: blocking calls return EINTR
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
    // A break key that was ignored when the program started stays ignored:
    // whoever started us chose that (nohup, a background job of a script),
    // and a hang-up after the operator logs out must not end the run.
    struct sigaction old = {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &action, nullptr);
  }
  // A closed output pipe then shows as a failed write (EPIPE), which ends the
  // run through the handler instead of killing the process silently.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  std::set_new_handler(OnOutOfMemory);
}

}  // namespace

ExitHandler InstallExitHandler(ExitHandler handler) {
  InstallOnce();
  const ExitHandler previous = exit_handler;
  exit_handler = handler;
  return previous;
}

void EndRun(int code) {
  if (!ending) {
    ending = true;
    // A normal end whose console lines cannot be written is a failure. A
    // failure keeps its own code: it is the cause the operator must see.
    if (const int err = TryConsoleFlush(); err != 0 && code == 0) {
      code = err;
      RecordEndCause("cannot write", "standard output", err);
    }
  }
  // Each handler is uninstalled before it runs: a failure inside it comes
  // back here without it, and goes on with the handler it re-installed.
  while (exit_handler != nullptr) {
    const ExitHandler handler = exit_handler;
    exit_handler = nullptr;
    handler(code);
  }
  if (const int err = TryConsoleFlush(); err != 0 && code == 0) code = err;
  std::fflush(stderr);
  // Static destructors are not run: the run's state is written out by the
  // handler, and nothing else may run after it.
  std::_Exit(code);
}

void RecordEndCause(std::string_view what, std::string_view file, int err) {
  end_cause = EndCause{};
  end_cause.what = what;
  end_cause.file = file;
  end_cause.err = err;
}

const EndCause& LastEndCause() {
  return end_cause;
}

std::string EndCauseText(const EndCause& cause) {
  if (cause.outOfMemory) return "out of memory";
  if (cause.signal != 0) return std::string("interrupted by ") + SignalName(cause.signal);
  std::string text = cause.what;
  const auto add = [&text](const std::string& part) {
    if (part.empty()) return;
    if (!text.empty()) text += ": ";
    text += part;
  };
  add(cause.file);
  if (cause.err != 0) add(std::strerror(cause.err));
  return text;
}

void OutOfMemory() {
  // Allocates nothing: memory has run out.
  end_cause.err = 0;
  end_cause.signal = 0;
  end_cause.outOfMemory = true;
  EndRun(kExitOutOfMemory);
}

void Fail(int err, std::string_view what, std::string_view file) {
  if (err == 0) err = EIO;
  RecordEndCause(what, file, err);
  EndRun(err);
}

void CheckBreak() {
  if (break_flag != 0 && !ending) {
    RecordEndCause({});
    end_cause.signal = break_flag;
    break_flag = 0;
    EndRun(kExitBreak);
  }
}

bool RunEnding() {
  return ending;
}

bool BreakPending() {
  return break_flag != 0;
}

Wakeup WaitForBreakOr(int fd, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (break_flag != 0 && !ending) return Wakeup::kBreak;
    int left = -1;
    if (timeoutMs >= 0) {
      const auto rest =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      left = rest > 0 ? static_cast<int>(rest) : 0;
    }
    pollfd polls[2] = {{break_pipe[0], POLLIN, 0}, {fd, POLLIN, 0}};
    const int n = ::poll(polls, 2, left);
    if (n < 0 && errno != EINTR) return Wakeup::kReady;  // the caller's next call tells
    if (polls[0].revents != 0) DrainBreakPipe();
    if (fd >= 0 && polls[1].revents != 0) {
      return break_flag != 0 && !ending ? Wakeup::kBreak : Wakeup::kReady;
    }
    if (n == 0 && left == 0) return Wakeup::kTimeout;
  }
}

bool WaitReadableOrEnd(int fd, int timeoutMs) {
  const Wakeup wakeup = WaitForBreakOr(fd, timeoutMs);
  if (wakeup == Wakeup::kBreak) CheckBreak();
  return wakeup == Wakeup::kReady;
}

}  // namespace platform
