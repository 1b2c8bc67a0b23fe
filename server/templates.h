// Macro expansion of template lines and result lines: the values of the
// message, its sender, the command being carried out and the configured
// limit.
#ifndef KRV_SERVER_TEMPLATES_H_
#define KRV_SERVER_TEMPLATES_H_

#include <string>

#include "server/command_state.h"
#include "server/message.h"
#include "server/server_config.h"

namespace krv {

// Replaces every "$" and letter by its value; values are not expanded
// again, and the result is cut to 255 bytes. A "$" that ends the line is
// copied as it stands.
std::string ExpandLine(const ServerConfig& config, const Message& message,
                       const CommandState& command, const std::string& line);
// The same into `result` (its room kept), for loops over many lines.
void ExpandLineInto(const ServerConfig& config, const Message& message, const CommandState& command,
                    const std::string& line, std::string& result);
std::string MacroValue(const ServerConfig& config, const Message& message,
                       const CommandState& command, char letter);

}  // namespace krv

#endif  // KRV_SERVER_TEMPLATES_H_
