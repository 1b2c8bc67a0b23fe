// The information commands of the File server: H, I, W and F.
#include "server/info_commands.h"

#include "server/console.h"
#include "server/invoice.h"
#include "server/reply_writer.h"
#include "server/share.h"
#include "support/fixed_names.h"

namespace krv {

void ListCommand(CommandParts& ctx, const std::string& firstWord, const std::string& secondWord) {
  if (ctx.command.distributionAllowed) {
    ctx.command.currentCommand = firstWord;
    ctx.command.currentCommandArg = secondWord;
    // A listing counts against the day's share by its size, known only once
    // it is written: with nothing left today none is made.
    if (ShareUsedUp(ctx.config, ctx.message, ctx.files)) {
      TellListingWaits(ctx.message, ctx.invoice);
      return;
    }
    if (WriteReply(ctx.config, ctx.message, ctx.command, ctx.files, kListTemplate,
                   ReplyPlace::kOutputDirectory)) {
      CountSent(ctx.config, ctx.message, ctx.files, ctx.command.replyBytes);
      ctx.invoice.Result(Outcome::kReplyMade);
    }
  } else {
    // The word as the user typed it, so «wa» shows as «wa».
    ConsoleLine(ctx.config, Cut(firstWord + " command : Exceeding distribution area(" +
                                ctx.message.header.fromBbs + ")"));
    ctx.invoice.Result(Outcome::kOutsideArea);
  }
}

void HelpCommand(CommandParts& ctx) {
  // Past the message's cap no reply is made, and none is reported.
  if (WriteReply(ctx.config, ctx.message, ctx.command, ctx.files, kHelpTemplate,
                 ReplyPlace::kOutputDirectory))
    ctx.invoice.Result(Outcome::kReplyMade);
}

void InfoCommand(CommandParts& ctx) {
  // Past the message's cap no reply is made, and none is reported.
  if (WriteReply(ctx.config, ctx.message, ctx.command, ctx.files, kInfoTemplate,
                 ReplyPlace::kOutputDirectory))
    ctx.invoice.Result(Outcome::kReplyMade);
}

}  // namespace krv
