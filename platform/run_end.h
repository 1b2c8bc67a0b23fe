// The end of a run: a chain of exit handlers, the break keys, exhausted
// memory.
//
// Every program ends through EndRun. It runs the installed exit handler,
// and each one chained after it, exactly once, whatever ends the run: the
// normal end (code 0), an exit code chosen by the program, an unhandled
// file failure (code = errno), exhausted memory (203) or a break key (255).
// A handler that re-installs the handler it replaced makes that one run
// after it: the handlers form a chain, the last installed running first.
//
// Break keys (SIGINT, SIGQUIT, SIGTERM, SIGHUP) never run the handler inside
// the signal: the signal only raises a flag. Every platform operation checks
// that flag before and after it touches the system (CheckBreak), and a
// blocking wait or read that the signal interrupts checks it at once, so the
// run ends through EndRun(255) in ordinary program context, where the handler
// may safely write files. Once EndRun has begun, a break key no longer
// interrupts it: the handler finishes and the run ends with its own code.
// Every wait that may last (for input, for a started program, for a lock,
// a sleep) waits through WaitForBreakOr, which also wakes for a break key
// that arrived in the instant before the wait began: none is lost.
#ifndef KRV_PLATFORM_RUN_END_H_
#define KRV_PLATFORM_RUN_END_H_

#include <string>
#include <string_view>

namespace platform {

constexpr int kExitOutOfMemory = 203;
constexpr int kExitBreak = 255;

// Receives the exit code the run is ending with.
using ExitHandler = void (*)(int code);

// Installs `handler` as the one that EndRun calls first and returns the
// handler installed before it (nullptr at first). Also installs the
// break-key signals and the out-of-memory handler, once.
ExitHandler InstallExitHandler(ExitHandler handler);

// Ends the program with `code`. Standard output is flushed first, before any
// handler sees the code: a failed write there turns a normal end into a
// failure with its errno, so a handler reports the lost console lines (a
// non-zero code stays as it is). The installed handler is then uninstalled and runs; when it
// returns, the handler installed meanwhile (the one it re-installed) runs the same way, until none
// is left. A failure inside a handler (which calls EndRun again) goes on with the new code from the
// handler installed at that moment, so no handler is entered twice. What the handlers print is
// flushed last; a failure of that write no longer changes a non-zero code,
// which a handler may have reported already.
[[noreturn]] void EndRun(int code);

// True once EndRun has begun. Console writes then drop what they cannot
// write instead of ending the run again (TryConsoleFlush tells).
bool RunEnding();

// Why the run ends, for the exit handler to tell the operator: the latest
// cause recorded, so it always belongs to the code the run ends with.
struct EndCause {
  std::string what;  // what failed ("cannot create the reply"), or the situation
  std::string file;  // the file it concerns; empty when none
  int err = 0;       // the errno of a failed system call; 0 when none
  int signal = 0;    // the break key's signal number; 0 when none
  bool outOfMemory = false;
};

// Records the cause of the end that follows (an exit code the program
// chooses, or a failure it ends with): `what`, the file, the errno.
void RecordEndCause(std::string_view what, std::string_view file = {}, int err = 0);

// The latest cause recorded; all empty when none was.
const EndCause& LastEndCause();

// One line for the operator: "what: file: system message", "interrupted by
// SIGTERM", "out of memory". Empty parts are left out; empty when no cause
// was recorded.
std::string EndCauseText(const EndCause& cause);

// Exhausted memory: EndRun(kExitOutOfMemory), recording that cause; for
// allocations that report their failure instead of ending the run.
[[noreturn]] void OutOfMemory();

// An unhandled failure of a system call: EndRun(err), never with 0. `what`
// (an operation: "cannot write") and `file` name the cause.
[[noreturn]] void Fail(int err, std::string_view what = {}, std::string_view file = {});

// Ends the run with 255 when a break key has arrived since the last check.
void CheckBreak();

// True once a break key has arrived (for tests and for loops that wait).
bool BreakPending();

// What ended a WaitForBreakOr.
enum class Wakeup { kReady, kBreak, kTimeout };

// Waits until `fd` is readable (or at its end or failed: the next read
// tells), a break key is pending, or `timeoutMs` milliseconds have passed
// (-1: no limit; `fd` -1: only a break key or the time ends the wait). A
// break key that arrived before the call, however shortly, wakes it at
// once: the signal also writes to a pipe of our own that the wait watches.
// Once the run is ending, break keys no longer wake it. Does not end the
// run itself: the caller, after kBreak, does what must come first and then
// CheckBreak.
Wakeup WaitForBreakOr(int fd, int timeoutMs);

// WaitForBreakOr that ends the run with 255 on a break key (CheckBreak);
// true when `fd` is ready, false after the timeout.
bool WaitReadableOrEnd(int fd, int timeoutMs);

}  // namespace platform

#endif  // KRV_PLATFORM_RUN_END_H_
