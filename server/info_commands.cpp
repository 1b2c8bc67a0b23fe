// The information commands of the File server: H, I, W and F.
#include "server/console.h"
#include "server/file_server.h"
#include "server/invoice.h"
#include "server/reply.h"
#include "support/fixed_names.h"

void ListCommand(RunContext& ctx, const std::string& firstWord, const std::string& secondWord) {
  if (ctx.distributionAllowed) {
    ctx.currentCommand = firstWord;
    ctx.currentCommandArg = secondWord;
    WriteReply(ctx, kListTemplate, true);
    AddResult(ctx, Outcome::kReplyMade);
  } else {
    // The word as the user typed it, so «wa» shows as «wa».
    ConsoleLine(ctx,
                Cut(firstWord + " command : Exceeding distribution area(" + ctx.fromBbs + ")"));
    AddResult(ctx, Outcome::kOutsideArea);
  }
}

void HelpCommand(RunContext& ctx) {
  WriteReply(ctx, kHelpTemplate, true);
  AddResult(ctx, Outcome::kReplyMade);
}

void InfoCommand(RunContext& ctx) {
  WriteReply(ctx, kInfoTemplate, true);
  AddResult(ctx, Outcome::kReplyMade);
}
