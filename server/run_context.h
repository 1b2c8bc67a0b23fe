// The one owner of a run's state, in the parts each stage owns: the
// configuration (filled by the command line and KRV.SV, then only read),
// the message being handled (the mail intake and the register), the
// command state (the File server's commands), the invoice, and the run's
// files. Operations take the parts they use; the services, the File
// server's commands and the invoice's result lines, which touch every
// part, take the whole. Tests make fresh ones.
#ifndef KRV_SERVER_RUN_CONTEXT_H_
#define KRV_SERVER_RUN_CONTEXT_H_

#include "platform/run_end.h"
#include "server/command_state.h"
#include "server/invoice_state.h"
#include "server/message.h"
#include "server/run_files.h"
#include "server/server_config.h"

namespace krv {

struct RunContext {
  ServerConfig config;
  Message message;
  CommandState command;
  Invoice invoice;
  RunFiles files;

  // The exit handler installed before the server's own.
  platform::ExitHandler previousExitHandler = nullptr;
};

}  // namespace krv

#endif  // KRV_SERVER_RUN_CONTEXT_H_
