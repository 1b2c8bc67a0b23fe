// The information commands of the File server: H, I, W and F.
#include "server/info_commands.h"

#include "server/console.h"
#include "server/invoice.h"
#include "server/reply_writer.h"
#include "server/share.h"
#include "support/fixed_names.h"

namespace krv {

void ListCommand(CommandParts& parts, const std::string& firstWord, const std::string& secondWord) {
  if (parts.command.distributionAllowed) {
    parts.command.currentCommand = firstWord;
    parts.command.currentCommandArg = secondWord;
    // A listing counts against the day's share by its size, known only once
    // it is written: with nothing left today none is made.
    if (ShareUsedUp(parts.config, parts.message, parts.files)) {
      TellListingWaits(parts.message, parts.invoice);
      return;
    }
    if (WriteReply(parts.config, parts.message, parts.command, parts.files, kListTemplate,
                   ReplyPlace::kOutputDirectory)) {
      CountSent(parts.config, parts.message, parts.files, parts.command.replyBytes);
      parts.invoice.Result(Outcome::kReplyMade);
    }
  } else {
    // The word as the user typed it, so «wa» shows as «wa».
    ConsoleLine(parts.config, Cut(firstWord + " command : Exceeding distribution area(" +
                                  parts.message.header.fromBbs + ")"));
    parts.invoice.Result(Outcome::kOutsideArea);
  }
}

void HelpCommand(CommandParts& parts) {
  // Past the message's cap no reply is made, and none is reported.
  if (WriteReply(parts.config, parts.message, parts.command, parts.files, kHelpTemplate,
                 ReplyPlace::kOutputDirectory))
    parts.invoice.Result(Outcome::kReplyMade);
}

void InfoCommand(CommandParts& parts) {
  // Past the message's cap no reply is made, and none is reported.
  if (WriteReply(parts.config, parts.message, parts.command, parts.files, kInfoTemplate,
                 ReplyPlace::kOutputDirectory))
    parts.invoice.Result(Outcome::kReplyMade);
}

}  // namespace krv
