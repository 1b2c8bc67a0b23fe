// Console output of the server.
#ifndef KRV_SERVER_CONSOLE_H_
#define KRV_SERVER_CONSOLE_H_

#include <string>

#include "server/server_config.h"

namespace krv {

// Progress lines: printed only while config.consoleEnabled.
void ConsoleLine(const ServerConfig& config, const std::string& text);
void ConsoleText(const ServerConfig& config, const std::string& text);
// Messages that are printed whatever "-N" says (errors, warnings, the
// display mode, the abnormal-end lines).
void AlwaysLine(const std::string& text);

}  // namespace krv

#endif  // KRV_SERVER_CONSOLE_H_
