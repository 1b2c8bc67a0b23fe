// The one way a run ends: the chain of exit handlers, the break-key flag
// and the out-of-memory handler.
#include "platform/run_end.h"

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/console.h"

namespace platform {
namespace {

volatile sig_atomic_t break_flag = 0;
ExitHandler exit_handler = nullptr;
bool installed = false;
bool ending = false;  // EndRun has begun: break keys no longer interrupt it

// Async-signal-safe: it only raises the flag that the next platform
// operation (or the interrupted system call) checks.
void OnBreakSignal(int) {
  break_flag = 1;
}

void OnOutOfMemory() {
  EndRun(kExitOutOfMemory);
}

void InstallOnce() {
  if (installed) return;
  installed = true;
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
    if (const int err = TryConsoleFlush(); err != 0 && code == 0) code = err;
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

void Fail(int err) {
  EndRun(err != 0 ? err : EIO);
}

void CheckBreak() {
  if (break_flag != 0 && !ending) {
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

}  // namespace platform
