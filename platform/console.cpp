// Standard input and output through their file descriptors, with buffers of
// our own so that output order and errors are under our control.
#include "platform/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/retrying_io.h"
#include "platform/run_end.h"

namespace platform {
namespace {

constexpr std::size_t kOutputBlock = 8192;
constexpr std::size_t kInputBlock = 8192;
constexpr char kCtrlZ = 26;

std::string output;
std::string input;
std::size_t input_pos = 0;
bool input_ended = false;
int dropped_error = 0;  // a write that failed while the run was ending
bool skip_lf = false;   // a CR ended the last line: an LF right after it belongs to it

// False at the end of the input.
bool FillInput() {
  if (input_ended) return false;
  // The wait for input ends at once on a break key, also on one that came
  // just before it began.
  WaitReadableOrEnd(0, -1);
  input.resize(kInputBlock);
  const ssize_t n = ReadRetrying(0, input.data(), input.size());
  if (n < 0) Fail(errno, "cannot read", "standard input");
  input.resize(static_cast<std::size_t>(n));
  input_pos = 0;
  if (n == 0) input_ended = true;
  return n > 0;
}

}  // namespace

void ConsoleWrite(const std::string& text) {
  CheckBreak();
  output += text;
  if (output.size() >= kOutputBlock) ConsoleFlush();
}

namespace {

// A terminal shows each line as it is written, as stdio would; a file or a
// pipe gets large blocks.
bool OutputIsTerminal() {
  static const bool terminal = ::isatty(1) == 1;
  return terminal;
}

}  // namespace

void ConsoleWriteLine(const std::string& text) {
  CheckBreak();
  output += text;
  output += '\n';
  if (output.size() >= kOutputBlock || OutputIsTerminal()) ConsoleFlush();
}

int TryConsoleFlush() {
  std::fflush(stdout);  // anything written through stdio goes first
  int err = dropped_error;
  dropped_error = 0;
  if (output.empty()) return err;
  // Taken out before writing: a failed write ends the run, and the flush
  // that the end makes must not try the same bytes again.
  std::string bytes;
  bytes.swap(output);
  if (const int write_err = WriteAll(1, bytes.data(), bytes.size())) err = write_err;
  return err;
}

void ConsoleFlush() {
  const int err = TryConsoleFlush();
  if (err == 0) return;
  // While the run ends, its exit code is decided: the handler's own lines
  // (the abnormal-end messages) must not replace it once the report has it.
  if (!RunEnding()) Fail(err, "cannot write", "standard output");
  dropped_error = err;
}

void ErrorLine(const std::string& text) {
  // Not WriteAll: this report is written by exit handlers while the run
  // ends, so neither a break key nor an error of its own may end it again.
  const std::string bytes = text + '\n';
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(2, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

bool ConsoleReadLine(std::string& line) {
  CheckBreak();
  ConsoleFlush();  // a prompt shows before the program waits
  line.clear();
  bool any = false;
  for (;;) {
    if (input_pos >= input.size() && !FillInput()) return any;
    const char c = input[input_pos++];
    // The LF of a CR LF is skipped when it comes; the line that the CR
    // ended was given at once, as a typed or piped line that ends in CR
    // must not wait for the byte after it.
    if (skip_lf) {
      skip_lf = false;
      if (c == '\n') continue;
    }
    if (c == kCtrlZ) {
      // The input ends here: what follows is never read.
      input_ended = true;
      input.clear();
      input_pos = 0;
      return any;
    }
    any = true;
    if (c == '\n') return true;
    if (c == '\r') {
      skip_lf = true;
      return true;
    }
    line.push_back(c);
  }
}

}  // namespace platform
