// Console output of the server.
#include "server/console.h"

#include "platform/console.h"

void ConsoleLine(const RunContext& ctx, const std::string& text) {
  if (ctx.consoleEnabled) platform::ConsoleWriteLine(text);
}

void ConsoleText(const RunContext& ctx, const std::string& text) {
  if (ctx.consoleEnabled) platform::ConsoleWrite(text);
}

void AlwaysLine(const std::string& text) {
  platform::ConsoleWriteLine(text);
}
