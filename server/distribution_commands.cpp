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

void RunProcessBatch(MessageParts& parts, const std::string& fullPath) {
  EmptySpoolBeforeFirstRun(parts.config, parts.command, parts.files.transaction);
  // Each value goes over as one argument of its own: nothing in a header
  // can reach a shell as syntax.
  const platform::StartResult result = parts.files.transaction.RunBatchFile(
      kBatchFile, {fullPath, parts.message.header.msgFrom.str(), parts.message.header.msgTo.str()});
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
void DistributeFiles(CommandParts& parts, const std::string& commandWord, const std::string& mask,
                     const std::string& keep) {
  ConsoleLine(parts.config, Cut("Distribution OK !: @" + parts.message.header.fromBbs));
  if (commandWord.size() < 2) {
    ConsoleLine(parts.config, "Directory charactor do not exist...");
    parts.invoice.Result(Outcome::kNoDirectory);
    return;
  }
  const char letter = UpperChar(commandWord[1]);
  const std::string directory = FindDirectory(parts.config.directoryList, letter);
  if (directory.empty()) {
    ConsoleLine(parts.config, std::string("No directory : ") + letter);
    parts.invoice.Result(Outcome::kNoDirectory);
    return;
  }
  const std::string upperMask = UpperCase(mask);
  const std::string upperKeep = UpperCase(keep);
  bool found = false;
  if (MaskSearchable(upperMask)) {
    const std::string prefix = DirectoryPart(directory);
    for (const platform::FoundFile& file : FindFilesOrFail(directory + upperMask)) {
      found = true;
      parts.command.requestedName = file.name;
      RunProcessBatch(parts, prefix + file.name);
      if (upperKeep != "*.*") RemoveAllBut(parts.files, parts.config.spoolDir.value, upperKeep);
      MailSpool(parts);
      // Past the message's cap no further file is sent.
      if (parts.files.messageReplies.capReached) break;
    }
  }
  if (!found) {
    ConsoleLine(parts.config, Cut("No file : " + directory + upperMask));
    parts.invoice.Result(Outcome::kNoMatchingFile);
  }
}

}  // namespace

void DistributeCommand(CommandParts& parts, const std::string& commandWord, const std::string& mask,
                       const std::string& keep) {
  // With held files the sender must learn their numbers, so the invoice is
  // on for this command whatever the sender's setting.
  const bool savedInvoiceOn = parts.message.user.invoiceOn;
  if (parts.config.holdFiles.value) parts.message.user.invoiceOn = true;
  parts.command.currentCommand = commandWord;
  parts.command.currentCommandArg = mask;
  parts.command.requestedName = mask;
  if (parts.command.distributionAllowed) {
    DistributeFiles(parts, commandWord, mask, keep);
  } else {
    ConsoleLine(parts.config, Cut("D command : Exceeding distribution area(" +
                                  parts.message.header.fromBbs + ")"));
    parts.invoice.Result(Outcome::kOutsideArea);
  }
  if (!savedInvoiceOn) {
    // An invoice forced on for this command is sent at once; the sender's
    // own setting stays off.
    parts.message.user.invoiceOn = false;
    if (parts.invoice.IsOpen()) parts.invoice.Close();
  }
}

void MailSpool(CommandParts& parts) {
  const std::vector<platform::FoundFile> files =
      FindFilesOrFail(parts.config.spoolDir.value + "*.*");
  if (files.empty()) parts.invoice.ResultLine(Outcome::kNothingToSend);
  for (const platform::FoundFile& file : files) {
    parts.command.currentFileName = file.name;
    parts.command.currentFilePath = parts.config.spoolDir.value + file.name;
    // Past the message's cap the spool's files are deleted unsent. Over the
    // day's share a file is held for a later day; one larger than a whole
    // day's share is never sent (nor held, where held files are the rule: S
    // could never send it).
    const bool capped = parts.files.messageReplies.capReached;
    const ShareDecision share =
        capped ? ShareDecision::kSend
               : ShareOfFile(parts.config, parts.message, parts.files, file.size);
    const bool refused = !capped && share == ShareDecision::kRefuse;
    const bool held = parts.config.holdFiles.value || share == ShareDecision::kHold;
    const bool made =
        !capped && !refused &&
        WriteReply(parts.config, parts.message, parts.command, parts.files, kFileTemplate,
                   held ? ReplyPlace::kHoldDirectory : ReplyPlace::kOutputDirectory);
    if (made && !held) CountSent(parts.config, parts.message, parts.files, file.size);
    // The spool file is gone either way: left behind it would go to the
    // next sender.
    parts.files.transaction.RemoveSpoolFile(parts.config.spoolDir.value + file.name);
    if (parts.files.messageReplies.capReached) continue;
    if (refused) {
      TellTooLargeForADay(parts.config, parts.message, parts.invoice, file.size, false);
      continue;
    }
    // After the reply, so that its macros show the file and held number. A
    // sender whose callsign names no held file is not told the file is held.
    parts.invoice.ResultLine(made ? Outcome::kFileMailed : Outcome::kNothingToSend);
    if (made && !parts.config.holdFiles.value && held)
      TellHeldOverShare(parts.message, parts.invoice);
  }
  parts.invoice.Line("");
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
