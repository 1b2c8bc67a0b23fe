// Console output of the server.
#include "server/console.h"

#include "platform/console.h"

namespace krv {

// Hands text to the platform console; the two progress functions test consoleEnabled at each call
// and drop the text when it is off.
void ConsoleLine(const ServerConfig& config, const std::string& text) {
  if (config.consoleEnabled) platform::ConsoleWriteLine(text);
}

void ConsoleText(const ServerConfig& config, const std::string& text) {
  if (config.consoleEnabled) platform::ConsoleWrite(text);
}

// Takes no config, so no setting can silence it here.
void AlwaysLine(const std::string& text) {
  platform::ConsoleWriteLine(text);
}

}  // namespace krv
