// The information commands of the File server: H, I, W and F.
#ifndef KRV_SERVER_INFO_COMMANDS_H_
#define KRV_SERVER_INFO_COMMANDS_H_

#include <string>

#include "server/run_context.h"

namespace krv {

// W and F with the words of the command line; H; I.
void ListCommand(RunContext& ctx, const std::string& firstWord, const std::string& secondWord);
void HelpCommand(RunContext& ctx);
void InfoCommand(RunContext& ctx);

}  // namespace krv

#endif  // KRV_SERVER_INFO_COMMANDS_H_
