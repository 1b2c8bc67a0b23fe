// The distribution commands D and P, and the spool mailing that D, P and
// "!" share: the operator's PROCESS.BAT fills the spool directory with what
// is to be sent, and every file found there is mailed (or held) and deleted.
#include "server/distribution_commands.h"

#include <vector>

#include "platform/dir_search.h"
#include "platform/interpreter.h"
#include "platform/paths.h"
#include "platform/run_end.h"
#include "server/console.h"
#include "server/exit_codes.h"
#include "server/folder_search.h"
#include "server/invoice.h"
#include "server/or_fail.h"
#include "server/reply_listing.h"
#include "server/reply_writer.h"
#include "server/share.h"
#include "server/transaction.h"
#include "support/fixed_names.h"
#include "support/text.h"

namespace krv {

namespace {

// The directory part of a configured path: up to and including its last
// "\", "/" or ":". "/" counts because the paths configured on this host are
// host paths, in UTF-8: no byte of a multi-byte character is one of the
// three, so no double-byte rule applies. No length cut, since a cut host
// path could name another directory.
std::string DirectoryPart(const std::string& path) {
  return platform::SplitName(path, platform::Separators::kConfigured).folder;
}

// A mask that could leave the directory finds nothing.
bool MaskSearchable(const std::string& mask) {
  return !mask.empty() && !CharInText(mask, '\\') && !CharInText(mask, '/');
}

// P keeps only the spool file the user named: every other one goes. The
// names are collected first and deleted after the search, the last first.
void RemoveAllBut(RunFiles& files, const std::string& spoolDir, const std::string& keep) {
  std::vector<std::string> doomed;
  for (const platform::FoundFile& file : FindFilesOrFail(spoolDir + "*.*")) {
    if (UpperCase(file.name) != keep) doomed.push_back(file.name);
  }
  for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
    files.transaction.RemoveSpoolFile(spoolDir + *it);
  }
}

void RunProcessBatch(MessageParts& ctx, const std::string& fullPath) {
  EmptySpoolBeforeFirstRun(ctx.config, ctx.command, ctx.files.transaction);
  // Each value goes over as one argument of its own: nothing in a header
  // can reach a shell as syntax.
  const platform::StartResult result = ctx.files.transaction.RunBatchFile(
      kBatchFile, {fullPath, ctx.message.header.msgFrom.str(), ctx.message.header.msgTo.str()});
  if (result == platform::StartResult::kCannotStart) {
    AlwaysLine(std::string("Don't Execute...(") + kBatchFile + ")");
    EndWithCause(kExitCannotStartBatch, std::string("cannot start the command interpreter for ") +
                                            kBatchFile + ": " + platform::CannotStartReason());
  }
}

// A D or P command of a sender who may use distribution. The command word's
// second letter names the directory; every file there that the mask finds
// is handed to PROCESS.BAT, which fills the spool, and what the spool then
// holds (for P only the file named `keep`, unless that is "*.*") is mailed
// or held. The invoice tells of an unknown directory, or of no file found.
void DistributeFiles(CommandParts& ctx, const std::string& commandWord, const std::string& mask,
                     const std::string& keep) {
  ConsoleLine(ctx.config, Cut("Distribution OK !: @" + ctx.message.header.fromBbs));
  if (commandWord.size() < 2) {
    ConsoleLine(ctx.config, "Directory charactor do not exist...");
    ctx.invoice.Result(Outcome::kNoDirectory);
    return;
  }
  const char letter = UpperChar(commandWord[1]);
  const std::string directory = FindDirectory(ctx.config.directoryList, letter);
  if (directory.empty()) {
    ConsoleLine(ctx.config, std::string("No directory : ") + letter);
    ctx.invoice.Result(Outcome::kNoDirectory);
    return;
  }
  const std::string upperMask = UpperCase(mask);
  const std::string upperKeep = UpperCase(keep);
  bool found = false;
  if (MaskSearchable(upperMask)) {
    const std::string prefix = DirectoryPart(directory);
    for (const platform::FoundFile& file : FindFilesOrFail(directory + upperMask)) {
      found = true;
      ctx.command.requestedName = file.name;
      RunProcessBatch(ctx, prefix + file.name);
      if (upperKeep != "*.*") RemoveAllBut(ctx.files, ctx.config.spoolDir.value, upperKeep);
      MailSpool(ctx);
      // Past the message's cap no further file is sent.
      if (ctx.files.messageReplies.capReached) break;
    }
  }
  if (!found) {
    ConsoleLine(ctx.config, Cut("No file : " + directory + upperMask));
    ctx.invoice.Result(Outcome::kNoMatchingFile);
  }
}

}  // namespace

void DistributeCommand(CommandParts& ctx, const std::string& commandWord, const std::string& mask,
                       const std::string& keep) {
  // With held files the sender must learn their numbers, so the invoice is
  // on for this command whatever the sender's setting.
  const bool savedInvoiceOn = ctx.message.user.invoiceOn;
  if (ctx.config.holdFiles.value) ctx.message.user.invoiceOn = true;
  ctx.command.currentCommand = commandWord;
  ctx.command.currentCommandArg = mask;
  ctx.command.requestedName = mask;
  if (ctx.command.distributionAllowed) {
    DistributeFiles(ctx, commandWord, mask, keep);
  } else {
    ConsoleLine(ctx.config,
                Cut("D command : Exceeding distribution area(" + ctx.message.header.fromBbs + ")"));
    ctx.invoice.Result(Outcome::kOutsideArea);
  }
  if (!savedInvoiceOn) {
    // An invoice forced on for this command is sent at once; the sender's
    // own setting stays off.
    ctx.message.user.invoiceOn = false;
    if (ctx.invoice.IsOpen()) ctx.invoice.Close();
  }
}

void MailSpool(CommandParts& ctx) {
  const std::vector<platform::FoundFile> files = FindFilesOrFail(ctx.config.spoolDir.value + "*.*");
  if (files.empty()) ctx.invoice.ResultLine(Outcome::kNothingToSend);
  for (const platform::FoundFile& file : files) {
    ctx.command.currentFileName = file.name;
    ctx.command.currentFilePath = ctx.config.spoolDir.value + file.name;
    // Past the message's cap the spool's files are deleted unsent. Over the
    // day's share a file is held for a later day; one larger than a whole
    // day's share is never sent (nor held, where held files are the rule: S
    // could never send it).
    const bool capped = ctx.files.messageReplies.capReached;
    const ShareDecision share =
        capped ? ShareDecision::kSend : ShareOfFile(ctx.config, ctx.message, ctx.files, file.size);
    const bool refused = !capped && share == ShareDecision::kRefuse;
    const bool held = ctx.config.holdFiles.value || share == ShareDecision::kHold;
    const bool made = !capped && !refused &&
                      WriteReply(ctx.config, ctx.message, ctx.command, ctx.files, kFileTemplate,
                                 held ? ReplyPlace::kHoldDirectory : ReplyPlace::kOutputDirectory);
    if (made && !held) CountSent(ctx.config, ctx.message, ctx.files, file.size);
    // The spool file is gone either way: left behind it would go to the
    // next sender.
    ctx.files.transaction.RemoveSpoolFile(ctx.config.spoolDir.value + file.name);
    if (ctx.files.messageReplies.capReached) continue;
    if (refused) {
      TellTooLargeForADay(ctx.config, ctx.message, ctx.invoice, file.size, false);
      continue;
    }
    // After the reply, so that its macros show the file and held number. A
    // sender whose callsign names no held file is not told the file is held.
    ctx.invoice.ResultLine(made ? Outcome::kFileMailed : Outcome::kNothingToSend);
    if (made && !ctx.config.holdFiles.value && held) TellHeldOverShare(ctx.message, ctx.invoice);
  }
  ctx.invoice.Line("");
}

void EmptySpool(const ServerConfig& config, MessageTransaction& transaction) {
  const std::string& spoolDir = config.spoolDir.value;
  for (const platform::FoundFile& file : FindFilesOrFail(spoolDir + "*.*")) {
    transaction.RemoveSpoolFile(spoolDir + file.name);
  }
}

void EmptySpoolBeforeFirstRun(const ServerConfig& config, CommandState& command,
                              MessageTransaction& transaction) {
  // What an earlier run left there (one killed while PROCESS.BAT ran)
  // belongs to no request of this run and must never go to the next sender.
  if (command.spoolEmptied) return;
  EmptySpool(config, transaction);
  command.spoolEmptied = true;
}

}  // namespace krv
