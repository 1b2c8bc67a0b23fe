// The information commands of the File server: H, I, W and F.
#ifndef KRV_SERVER_INFO_COMMANDS_H_
#define KRV_SERVER_INFO_COMMANDS_H_

#include <string>

#include "server/command_parts.h"

namespace krv {

// W and F with the words of the command line; H; I.
void ListCommand(CommandParts& parts, const std::string& firstWord, const std::string& secondWord);
void HelpCommand(CommandParts& parts);
void InfoCommand(CommandParts& parts);

}  // namespace krv

#endif  // KRV_SERVER_INFO_COMMANDS_H_
