// The register entry of the sender of the message being handled, as both
// services read it into the run context and write it back.
#ifndef KRV_SERVER_SENDER_H_
#define KRV_SERVER_SENDER_H_

#include "register/register.h"
#include "server/run_context.h"

// The server's register settings: the marker "At First" and defaultInvoice.
RegisterSettings ServerRegisterSettings(const RunContext& ctx);

// ReadUser(fromCall) into the user values, through the run's register index.
void ReadSender(RunContext& ctx);

// WriteUser(fromCall) with `values`; the user values of the context stay as
// they are, so the replies of the message still show the values read.
void WriteSender(RunContext& ctx, const UserValues& values);

#endif  // KRV_SERVER_SENDER_H_
