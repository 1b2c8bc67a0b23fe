// Reading and writing the sender's register entry (see sender.h).
#include "server/sender.h"

namespace {

constexpr const char* kNotServedMarker = "At First";

}  // namespace

RegisterSettings ServerRegisterSettings(const RunContext& ctx) {
  return RegisterSettings{kNotServedMarker, ctx.defaultInvoice};
}

void ReadSender(RunContext& ctx) {
  const UserValues user = ReadUser(ctx.fromCall, ServerRegisterSettings(ctx));
  ctx.vacationCount = user.vacationCount;
  ctx.fileServerCount = user.fileServerCount;
  ctx.firstDate = user.firstDate;
  ctx.lastDate = user.lastDate;
  ctx.invoiceOn = user.invoiceOn;
  ctx.excludedUser = user.excludedUser;
}

void WriteSender(RunContext& ctx, Int16 vacationCount, Int16 fileServerCount) {
  WriteUser(ctx.fromCall, vacationCount, fileServerCount, ctx.firstDate, ctx.invoiceOn,
            ctx.excludedUser, ServerRegisterSettings(ctx));
}
