// The information commands of the File server: H, I, W and F.
#include "server/info_commands.h"

#include "server/console.h"
#include "server/file_server.h"
#include "server/invoice.h"
#include "server/reply_writer.h"
#include "server/share.h"
#include "support/fixed_names.h"

namespace krv {

void ListCommand(RunContext& ctx, const std::string& firstWord, const std::string& secondWord) {
  if (ctx.command.distributionAllowed) {
    ctx.command.currentCommand = firstWord;
    ctx.command.currentCommandArg = secondWord;
    // A listing counts against the day's share by its size, known only once
    // it is written: with nothing left today none is made.
    if (ShareUsedUp(ctx)) {
      TellListingWaits(ctx);
      return;
    }
    if (WriteReply(ctx.config, ctx.message, ctx.command, ctx.files, kListTemplate,
                   ReplyPlace::kOutputDirectory)) {
      CountSent(ctx, ctx.command.replyBytes);
      AddResult(ctx, Outcome::kReplyMade);
    }
  } else {
    // The word as the user typed it, so «wa» shows as «wa».
    ConsoleLine(ctx.config, Cut(firstWord + " command : Exceeding distribution area(" +
                                ctx.message.header.fromBbs + ")"));
    AddResult(ctx, Outcome::kOutsideArea);
  }
}

void HelpCommand(RunContext& ctx) {
  // Past the message's cap no reply is made, and none is reported.
  if (WriteReply(ctx.config, ctx.message, ctx.command, ctx.files, kHelpTemplate,
                 ReplyPlace::kOutputDirectory))
    AddResult(ctx, Outcome::kReplyMade);
}

void InfoCommand(RunContext& ctx) {
  // Past the message's cap no reply is made, and none is reported.
  if (WriteReply(ctx.config, ctx.message, ctx.command, ctx.files, kInfoTemplate,
                 ReplyPlace::kOutputDirectory))
    AddResult(ctx, Outcome::kReplyMade);
}

}  // namespace krv
