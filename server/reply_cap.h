// The cap on the replies of one message (LIMITS.SV's REPLIES_PER_MESSAGE),
// so that no single message can flood the channel or use up the reply
// numbers and stop the station.
//
// Every file a message makes for its sender counts: each reply of a
// command (W, F, H, I, a file mailed by D, P or !), each held file, each
// held file S sends, each invoice, and the vacation reply. The file that
// would go past the cap is not made; the rest of the message is then not
// carried out, and one reply past the cap tells the sender so: the invoice
// when one is open, which then carries that line, or else a reply made
// from INVOICE.SV with that line alone. So a message makes at most the cap
// and that one notice.
#ifndef KRV_SERVER_REPLY_CAP_H_
#define KRV_SERVER_REPLY_CAP_H_

#include <cstdint>
#include <string>

#include "server/message.h"
#include "server/run_files.h"
#include "server/server_config.h"

namespace krv {

class InvoiceSink;

// A new message has made no reply yet.
void StartMessageReplies(RunFiles& files);

// True when the message in progress may make one more reply file, which is
// then counted; false once the cap is reached (MessageReplies::capReached).
bool TakeReplyRoom(const ServerConfig& config, RunFiles& files);

// The result line the notice carries.
std::string ReplyCapText(const ServerConfig& config);

// After the commands of a message that reached the cap: logs it, tells the
// operator on standard error and puts the notice line into the open invoice
// or into a reply of its own, which the message's end completes.
void TellReplyCapReached(const ServerConfig& config, const MessageHeader& header, RunFiles& files,
                         InvoiceSink& invoice);

}  // namespace krv

#endif  // KRV_SERVER_REPLY_CAP_H_
