// The distribution commands D and P, and the spool mailing that D, P and
// "!" share.
#ifndef KRV_SERVER_DISTRIBUTION_COMMANDS_H_
#define KRV_SERVER_DISTRIBUTION_COMMANDS_H_

#include <string>

#include "server/command_parts.h"
#include "server/command_state.h"
#include "server/server_config.h"
#include "server/transaction.h"

namespace krv {

// D or P with the words of the command line.
void DistributeCommand(CommandParts& parts, const std::string& commandWord, const std::string& mask,
                       const std::string& keep);
// Mails (or holds) every file of the spool directory and deletes it.
void MailSpool(CommandParts& parts);
// Removes every file of the spool directory.
void EmptySpool(const ServerConfig& config, MessageTransaction& transaction);
// Called before every batch file or command run; only the first call of a
// run deletes what the spool holds.
void EmptySpoolBeforeFirstRun(const ServerConfig& config, CommandState& command,
                              MessageTransaction& transaction);

}  // namespace krv

#endif  // KRV_SERVER_DISTRIBUTION_COMMANDS_H_
