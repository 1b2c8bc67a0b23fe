// The parts of the run that the handling of one message uses, handed down
// by the service that reads it: the configuration (only read), the message,
// the command state and the run's files. The File server's commands get the
// invoice's sink beside them, never the invoice itself, nor the whole run.
#ifndef KRV_SERVER_COMMAND_PARTS_H_
#define KRV_SERVER_COMMAND_PARTS_H_

#include "server/command_state.h"
#include "server/message.h"
#include "server/run_files.h"
#include "server/server_config.h"

namespace krv {

class InvoiceSink;  // server/invoice.h

struct MessageParts {
  const ServerConfig& config;
  Message& message;
  CommandState& command;
  RunFiles& files;
};

// What a File server command uses: the parts of its message and the sink
// of the message's invoice.
struct CommandParts : MessageParts {
  InvoiceSink& invoice;
};

}  // namespace krv

#endif  // KRV_SERVER_COMMAND_PARTS_H_
