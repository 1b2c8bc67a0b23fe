// The File server: the pass over its input mail file and the commands.
#ifndef KRV_SERVER_FILE_SERVER_H_
#define KRV_SERVER_FILE_SERVER_H_

#include <string>

#include "server/run_context.h"

void RunFileServer(RunContext& ctx, const std::string& path);
bool InDistributionArea(const RunContext& ctx, const std::string& bbs);

// The commands, each given the words of its command line.
void ListCommand(RunContext& ctx, const std::string& firstWord, const std::string& secondWord);
void HelpCommand(RunContext& ctx);
void InfoCommand(RunContext& ctx);
void DistributeCommand(RunContext& ctx, const std::string& commandWord, const std::string& mask,
                       const std::string& keep);
void MailSpool(RunContext& ctx);
// Called before every batch file or command run; only the first call of a
// run deletes what the spool holds.
void EmptySpoolBeforeFirstRun(RunContext& ctx);
void SendHeldCommand(RunContext& ctx, const std::string& firstText, const std::string& lastText);
// True when the password was accepted and the message has been read
// through its "/EX" line.
bool UploadCommand(RunContext& ctx, const std::string& fileName, const std::string& password);
void ExecuteCommand(RunContext& ctx, const std::string& command, const std::string& password);
void InvoiceSwitchCommand(RunContext& ctx, const std::string& firstWord);

#endif  // KRV_SERVER_FILE_SERVER_H_
