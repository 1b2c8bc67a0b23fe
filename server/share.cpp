// The channel's share in a run; see share.h.
#include "server/share.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "ledger/ledger_day.h"
#include "ledger/ledger_file.h"
#include "ledger/ledger_format.h"
#include "server/exit_codes.h"
#include "server/invoice.h"
#include "server/or_fail.h"
#include "server/transaction.h"

namespace krv {

namespace {

// The ledger as this message sees it: the file with the staged writes of
// the group and of the message laid over it.
void LoadLedger(RunFiles& files) {
  RunLedger& ledger = files.ledger;
  if (ledger.loaded) return;
  const LedgerRead read = ReadLedgerFile();
  if (read.err != 0 && read.err != EFBIG) {
    EndWithFailure(read.err, "cannot read the ledger", kLedgerName);
  }
  if (read.notAFile || read.err == EFBIG) {
    EndWithCause(kExitBadSetting,
                 std::string("the ledger ") + kLedgerName + " " + LedgerReadProblem(read));
  }
  std::string bytes = read.bytes;
  const std::uint64_t length = files.transaction.RecordFileLength(kLedgerName, bytes.size());
  files.transaction.LayOverRecords(kLedgerName, 0, static_cast<std::size_t>(length), bytes);
  LedgerDecoded decoded = DecodeLedger(bytes);
  if (decoded.error != LedgerError::kNone) {
    EndWithCause(kExitBadSetting, std::string("the ledger ") + kLedgerName + " is " +
                                      LedgerErrorText(decoded) +
                                      " (krv-server --check; move it away to begin a new one)");
  }
  ledger.table = BuildLedgerTable(std::move(decoded.slots));
  ledger.headerWritten = !bytes.empty();
  ledger.loaded = true;
}

void ShowDay(RunContext& ctx, std::uint32_t day) {
  const RunLedger& ledger = ctx.files.ledger;
  MessageShare& share = ctx.message.share;
  share.sentToday = SentBy(ledger.table, day, ctx.message.header.fromCall);
  const std::optional<std::uint64_t> left =
      LeftToday(SharesOf(ctx.config.limits), share.sentToday, SentByStation(ledger.table, day));
  share.limited = left.has_value();
  share.left = left.value_or(0);
}

// A line the sender must see: the invoice is opened for it whatever the
// sender's setting, which stays as it was.
void TellSender(RunContext& ctx, const std::string& text) {
  const bool invoiceOn = ctx.message.user.invoiceOn;
  ctx.message.user.invoiceOn = true;
  AddInvoiceLine(ctx, text);
  ctx.message.user.invoiceOn = invoiceOn;
  ctx.message.share.told = true;
}

}  // namespace

Shares SharesOf(const StationLimits& limits) {
  return {.perSender = limits.bytesPerSenderADay, .station = limits.bytesPerStationADay};
}

std::uint64_t DayShare(const Shares& shares) {
  if (shares.perSender == 0) return shares.station;
  if (shares.station == 0) return shares.perSender;
  return std::min(shares.perSender, shares.station);
}

void StartMessageShare(RunContext& ctx) {
  ctx.message.share = MessageShare();
  LoadLedger(ctx.files);
  ShowDay(ctx, StationDay());
}

ShareDecision ShareOfFile(RunContext& ctx, std::uint64_t size) {
  LoadLedger(ctx.files);
  RunLedger& ledger = ctx.files.ledger;
  const std::uint32_t day = StationDay();
  ShowDay(ctx, day);
  const std::string& call = ctx.message.header.fromCall;
  const ShareDecision decision =
      DecideShare(SharesOf(ctx.config.limits), SentBy(ledger.table, day, call),
                  SentByStation(ledger.table, day), size);
  // A ledger with no slot for the sender cannot count it: the file waits.
  if (decision == ShareDecision::kSend && size > 0 && !SlotForCharge(ledger.table, day, call)) {
    return ShareDecision::kHold;
  }
  return decision;
}

void CountSent(RunContext& ctx, std::uint64_t size) {
  if (size == 0) return;
  LoadLedger(ctx.files);
  RunLedger& ledger = ctx.files.ledger;
  const std::uint32_t day = StationDay();
  const std::string& call = ctx.message.header.fromCall;
  const std::optional<std::size_t> slot = SlotForCharge(ledger.table, day, call);
  if (!slot) return;  // ShareOfFile held the file instead
  MessageTransaction& transaction = ctx.files.transaction;
  if (!ledger.headerWritten) {
    transaction.WriteRecord(kLedgerName, 0, EncodeLedgerHeader());
    ledger.headerWritten = true;
  }
  const LedgerSlot& counted = Charge(ledger.table, *slot, day, call, size);
  transaction.WriteRecord(kLedgerName, LedgerSlotOffset(*slot), EncodeLedgerSlot(counted));
  ctx.message.share.sentByMessage += size;
  ShowDay(ctx, day);
}

// The lines stay short: a BBS cuts longer ones.
constexpr const char* kUntilTomorrow = "  ($u bytes sent, $U left today): S $N from tomorrow on";

bool ShareUsedUp(RunContext& ctx) {
  LoadLedger(ctx.files);
  ShowDay(ctx, StationDay());
  return ctx.message.share.limited && ctx.message.share.left == 0;
}

void TellListingWaits(RunContext& ctx) {
  TellSender(ctx, "  No listing: today's share is used ($u bytes sent); ask again tomorrow");
  TellSender(ctx, "");
}

void TellHeldOverShare(RunContext& ctx) {
  TellSender(ctx, "  $i is held as number $N: over today's share");
  TellSender(ctx, kUntilTomorrow);
}

void TellHeldFileWaits(RunContext& ctx) {
  TellSender(ctx, "  Held file $N waits: over today's share");
  TellSender(ctx, kUntilTomorrow);
}

void TellTooLargeForADay(RunContext& ctx, std::uint64_t size, bool heldFile) {
  TellSender(ctx, heldFile ? "  Held file $N cannot be sent: larger than a day's share"
                           : "  $i is not sent: larger than a day's share");
  TellSender(ctx, "  (" + std::to_string(size) + " bytes; the share is " +
                      std::to_string(DayShare(SharesOf(ctx.config.limits))) + " bytes a day)");
}

void AddShareLine(RunContext& ctx) {
  const MessageShare& share = ctx.message.share;
  if (share.sentByMessage == 0 && !share.told) return;
  if (!ctx.invoice.invoiceOpen && !ctx.message.user.invoiceOn) return;
  TellSender(ctx, "  Today's share: $u bytes sent, $U left");
  TellSender(ctx, "");
}

}  // namespace krv
