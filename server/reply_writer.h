// The reply writer: a reply of the output directory or a held file of the
// hold directory, copied from a template with its macros expanded and the
// appendix its "$C" line asks for (server/reply_listing.h), made through
// the message's transaction (server/transaction.h).
#ifndef KRV_SERVER_REPLY_WRITER_H_
#define KRV_SERVER_REPLY_WRITER_H_

#include <string>

#include "server/command_state.h"
#include "server/message.h"
#include "server/run_files.h"
#include "server/server_config.h"

namespace krv {

// Where a reply goes: the output directory, which the BBS imports, or the
// hold directory, as the sender's next held file.
enum class ReplyPlace { kOutputDirectory, kHoldDirectory };

// Writes one reply from `templateName` to the sender of `message`, its
// macros expanded from `message`, `command` and `config`. Sets the command
// letter (and for a held file the held number), logs and counts the reply.
// False when no file was made: a held file for a callsign that names none,
// or a reply past the message's cap (server/reply_cap.h).
bool WriteReply(const ServerConfig& config, const Message& message, CommandState& command,
                RunFiles& files, const std::string& templateName, ReplyPlace place);

}  // namespace krv

#endif  // KRV_SERVER_REPLY_WRITER_H_
