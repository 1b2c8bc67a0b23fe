// The File server: the pass over its input mail file and the commands.
#ifndef KRV_SERVER_FILE_SERVER_H_
#define KRV_SERVER_FILE_SERVER_H_

#include <string>
#include <vector>

#include "server/run_context.h"

namespace krv {

// Answers the input mail file `path`.
void RunFileServer(RunContext& ctx, const std::string& path);
// True when `bbs` ends with one of the areas, or there are none.
bool InDistributionArea(const std::vector<AreaEntry>& areaList, const std::string& bbs);

// The commands, each given the words of its command line. They touch
// every part of the run: its configuration, the message and its sender,
// the command state, the invoice and the run's files.
void ListCommand(RunContext& ctx, const std::string& firstWord, const std::string& secondWord);
void HelpCommand(RunContext& ctx);
void InfoCommand(RunContext& ctx);
void DistributeCommand(RunContext& ctx, const std::string& commandWord, const std::string& mask,
                       const std::string& keep);
void MailSpool(RunContext& ctx);
// Called before every batch file or command run; only the first call of a
// run deletes what the spool holds.
// Removes every file of the spool directory.
void EmptySpool(const ServerConfig& config);
void EmptySpoolBeforeFirstRun(const ServerConfig& config, CommandState& command);
void SendHeldCommand(RunContext& ctx, const std::string& firstText, const std::string& lastText);
// Reads the message through its "/EX" line, accepted or not, and writes
// those lines into the file when the password is accepted; always true
// (the message's command lines end). `password` is all that follows the
// file name.
bool UploadCommand(RunContext& ctx, const std::string& fileName, const std::string& password);
void ExecuteCommand(RunContext& ctx, const std::string& command, const std::string& password);
void InvoiceSwitchCommand(RunContext& ctx, const std::string& firstWord);

}  // namespace krv

#endif  // KRV_SERVER_FILE_SERVER_H_
