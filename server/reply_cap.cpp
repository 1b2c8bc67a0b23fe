// The cap on the replies of one message (see reply_cap.h).
#include "server/reply_cap.h"

#include "platform/console.h"
#include "server/invoice.h"
#include "server/log.h"
#include "support/text.h"

namespace krv {

void StartMessageReplies(RunFiles& files) {
  files.messageReplies = MessageReplies();
}

bool TakeReplyRoom(const ServerConfig& config, RunFiles& files) {
  MessageReplies& replies = files.messageReplies;
  if (replies.capReached || replies.made >= config.limits.repliesPerMessage) {
    replies.capReached = true;
    return false;
  }
  ++replies.made;
  return true;
}

// Like the reply texts of KRV.SV, within 79 bytes with the two blanks of a
// result line, for every cap up to 32767.
std::string ReplyCapText(const ServerConfig& config) {
  return "Too many replies: the rest of your message was not carried out (max " +
         std::to_string(config.limits.repliesPerMessage) + ").";
}

void TellReplyCapReached(const ServerConfig& config, const MessageHeader& header, RunFiles& files,
                         InvoiceSink& invoice) {
  const std::string cap = std::to_string(config.limits.repliesPerMessage);
  const std::string& from = header.fromCall;
  LogLine(files, Cut("    Reply limit of " + cap + " reached: the rest was not carried out"));
  platform::ErrorLine("krv-server: " + from + ": the message reached the limit of " + cap +
                      " replies (LIMITS.SV): the rest of it was not carried out");
  // Past the cap by one: the notice, or the open invoice that carries it.
  invoice.NoticeLine("  " + ReplyCapText(config));
  invoice.NoticeLine("");
}

}  // namespace krv
