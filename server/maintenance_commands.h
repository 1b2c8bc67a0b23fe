// The retrieval and maintenance commands of the File server: S sends held
// files, R switches the invoice, U writes a file and "!" runs a command.
#ifndef KRV_SERVER_MAINTENANCE_COMMANDS_H_
#define KRV_SERVER_MAINTENANCE_COMMANDS_H_

#include <string>

#include "server/command_parts.h"

namespace krv {

void SendHeldCommand(CommandParts& parts, const std::string& firstText,
                     const std::string& lastText);
// Reads the message through its "/EX" line, accepted or not, and writes
// those lines into the file when the password is accepted; always true
// (the message's command lines end). `password` is all that follows the
// file name.
bool UploadCommand(CommandParts& parts, const std::string& fileName, const std::string& password);
void ExecuteCommand(CommandParts& parts, const std::string& command, const std::string& password);
void InvoiceSwitchCommand(Message& message, InvoiceSink& invoice, const std::string& firstWord);

}  // namespace krv

#endif  // KRV_SERVER_MAINTENANCE_COMMANDS_H_
