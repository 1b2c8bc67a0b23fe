// The register entry of the sender of the message being handled, as both
// services read it into the run context and write it back.
#ifndef KRV_SERVER_SENDER_H_
#define KRV_SERVER_SENDER_H_

#include "register/register.h"
#include "server/run_context.h"

// The server's register settings: the marker "At First" and defaultInvoice.
RegisterSettings ServerRegisterSettings(const RunContext& ctx);

// ReadUser(fromCall) into the six user values.
void ReadSender(RunContext& ctx);

// WriteUser(fromCall) with the two counts given and the other user values
// as they stand.
void WriteSender(RunContext& ctx, Int16 vacationCount, Int16 fileServerCount);

#endif  // KRV_SERVER_SENDER_H_
