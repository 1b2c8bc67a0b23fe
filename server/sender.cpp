// Reading and writing the sender's register entry (see sender.h).
#include "server/sender.h"

#include "support/fixed_names.h"

RegisterSettings ServerRegisterSettings(const RunContext& ctx) {
  return RegisterSettings{kNotServedMarker, ctx.defaultInvoice};
}

void ReadSender(RunContext& ctx) {
  ctx.user = ReadUser(ctx.registerIndex, ctx.fromCall, ServerRegisterSettings(ctx));
}

void WriteSender(RunContext& ctx, const UserValues& values) {
  WriteUser(ctx.registerIndex, ctx.fromCall, values, ServerRegisterSettings(ctx));
}
