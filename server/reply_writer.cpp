// The reply writer: one reply or held file from a template, its macros
// expanded, with the appendix its "$C" line asks for (see reply_writer.h).
#include "server/reply_writer.h"

#include <memory>

#include "platform/text_writer.h"
#include "server/console.h"
#include "server/held_names.h"
#include "server/kept_files.h"
#include "server/log.h"
#include "server/or_fail.h"
#include "server/reply_cap.h"
#include "server/reply_listing.h"
#include "server/templates.h"
#include "server/transaction.h"
#include "support/fixed_names.h"
#include "support/text.h"

namespace krv {

namespace {

// The letter that "$d" shows and that names the directory of a listing.
char CommandLetterOf(const std::string& command) {
  if (command.empty()) return ' ';
  const char first = UpperChar(command[0]);
  if (first == 'W' && command.size() == 1) return '*';
  if ((first == 'W' || first == 'D' || first == 'P') && command.size() > 1) {
    return UpperChar(command[1]);
  }
  return ' ';
}

}  // namespace

bool WriteReply(const ServerConfig& config, const Message& message, CommandState& command,
                RunFiles& files, const std::string& templateName, ReplyPlace place) {
  command.commandLetter = CommandLetterOf(command.currentCommand);
  const std::string& fromCall = message.header.fromCall;
  std::string name;
  if (place == ReplyPlace::kOutputDirectory) {
    name = files.transaction.NextReplyName(config.outputDir.value);
  } else {
    if (!CallsignNamesHeldFile(fromCall)) return false;  // would name a file elsewhere
  }
  if (!TakeReplyRoom(config, files)) return false;
  if (place == ReplyPlace::kHoldDirectory) {
    name = NextHeldFileName(config.holdDir.value, fromCall, command.heldNumber);
  }
  if (config.logEnabled.value) LogLine(files, Cut("      " + templateName + " -> " + name));

  std::shared_ptr<const TemplateLines> source;
  OrFail(KeptTemplate(files, templateName, source), "cannot open the template", templateName);
  platform::TextWriter out;
  // A held file is made under its own name at once, so that the rest of
  // the run sees it.
  const bool held = place == ReplyPlace::kHoldDirectory;
  if (held) {
    files.transaction.CreateHeldFile(out, name);
  } else {
    files.transaction.CreateReply(out, config.outputDir.value, name);
  }

  // Head: up to the line that is exactly "$C". Every line that begins with
  // "$C" (and a lone "$") is dropped here.
  const TemplateLines& lines = *source;
  std::size_t next = 0;
  const std::string* last = nullptr;
  std::string expanded;
  while (next < lines.size()) {
    last = &lines[next++];
    if (*last == kAppendixMarker) break;
    if (!PrefixMatch(*last, kAppendixMarker)) {
      ExpandLineInto(config, message, command, *last, expanded);
      out.WriteLine(expanded);
    }
  }
  if (last != nullptr && PrefixMatch(*last, kAppendixMarker)) {
    WriteAppendix(config, command, files, out);
  }
  // Tail: every line expanded, none dropped.
  while (next < lines.size()) {
    ExpandLineInto(config, message, command, lines[next++], expanded);
    out.WriteLine(expanded);
  }
  out.WriteLine(kEndOfMessage);
  command.replyBytes = out.BytesWritten();
  if (held) {
    files.transaction.CompleteHeldFile(out, name);
  } else {
    files.transaction.CompleteReply(out, config.outputDir.value, name);
  }

  ConsoleLine(config, Cut(templateName + ":  " + message.header.msgFrom + " ---> " + name));
  files.repliesMade = PlusOne(files.repliesMade);
  return true;
}

}  // namespace krv
