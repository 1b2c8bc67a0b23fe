// Standard input and output of the programs.
//
// Output is buffered and flushed before a command interpreter starts and at
// the end of a run. A failed write ends the run (Fail with its errno), except
// once the run is ending: then the bytes are dropped.
#ifndef KRV_PLATFORM_CONSOLE_H_
#define KRV_PLATFORM_CONSOLE_H_

#include <string>

namespace platform {

void ConsoleWrite(const std::string& text);      // no line end
void ConsoleWriteLine(const std::string& text);  // text and "\n"
void ConsoleFlush();
// Writes the buffered output and gives 0 or the errno of a failed write:
// this one, or one that a write while the run was ending dropped since the
// last call. Either way the buffer is emptied. It never ends the run.
[[nodiscard]] int TryConsoleFlush();

// One line on standard error, written at once; for reports about a failure
// of standard output itself. Errors of this write are ignored.
void ErrorLine(const std::string& text);

// Reads one line of standard input without its line end ("\n", and a "\r"
// before it). Returns false at the end of the input with `line` empty. A
// read error ends the run; a break key that interrupts the read ends it with
// 255.
bool ConsoleReadLine(std::string& line);

}  // namespace platform

#endif  // KRV_PLATFORM_CONSOLE_H_
