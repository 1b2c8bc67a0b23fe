// Console output of the server and the deletion of handled files.
#include "server/console.h"

#include "platform/console.h"
#include "platform/files.h"
#include "platform/run_end.h"

void ConsoleLine(const RunContext& ctx, const std::string& text) {
  if (ctx.consoleEnabled) platform::ConsoleWriteLine(text);
}

void ConsoleText(const RunContext& ctx, const std::string& text) {
  if (ctx.consoleEnabled) platform::ConsoleWrite(text);
}

void AlwaysLine(const std::string& text) {
  platform::ConsoleWriteLine(text);
}

void DeleteFile(const std::string& name) {
  const int err = platform::DeleteFile(name);
  if (err != 0) platform::Fail(err);
}
