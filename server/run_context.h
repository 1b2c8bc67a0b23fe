// The one owner of a run's state, in the parts each stage owns: the
// configuration (filled by the command line and KRV.SV, then only read),
// the message being handled (the mail intake and the register), the
// command state (the File server's commands), the invoice, and the run's
// files. Only the main sequence, the services' entry points and the exit
// handler take the whole; everything below them takes the parts it uses
// (server/command_parts.h), and the File server's commands write the
// invoice through its sink (server/invoice.h). Tests make fresh ones.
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
