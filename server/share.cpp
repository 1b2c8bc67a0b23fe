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
  // Later calls use the table as it stands: CountSent charges it in step with the slots it stages,
  // so the run's own charges are already in it.
  if (ledger.loaded) return;
  const LedgerRead read = ReadLedgerFile();
  // EFBIG is let through here because the next test reports it as an unusable ledger, with
  // kExitBadSetting, and not as a failed read.
  if (read.err != 0 && read.err != EFBIG) {
    EndWithFailure(read.err, "cannot read the ledger", kLedgerName);
  }
  if (read.notAFile || read.err == EFBIG) {
    EndWithCause(kExitBadSetting,
                 std::string("the ledger ") + kLedgerName + " " + LedgerReadProblem(read));
  }
  std::string bytes = read.bytes;
  // The length is taken first because the staged writes may make the ledger longer than the bytes
  // on disk, as when the file is still empty and its header is only staged.
  const std::uint64_t length = files.transaction.RecordFileLength(kLedgerName, bytes.size());
  files.transaction.LayOverRecords(kLedgerName, 0, static_cast<std::size_t>(length), bytes);
  LedgerDecoded decoded = DecodeLedger(bytes);
  if (decoded.error != LedgerError::kNone) {
    EndWithCause(kExitBadSetting, std::string("the ledger ") + kLedgerName + " is " +
                                      LedgerErrorText(decoded) +
                                      " (krv-server --check; move it away to begin a new one)");
  }
  ledger.table = BuildLedgerTable(std::move(decoded.slots));
  // Judged after the staged writes are laid over: if the bytes are still empty, CountSent has to
  // stage the header before its first slot.
  ledger.headerWritten = !bytes.empty();
  ledger.loaded = true;
}

// Refreshes the day's figures from the table and leaves sentByMessage and told alone. It doesn't
// load the ledger, so LoadLedger must have run before it.
void ShowDay(const ServerConfig& config, Message& message, const RunFiles& files,
             std::uint32_t day) {
  const RunLedger& ledger = files.ledger;
  MessageShare& share = message.share;
  share.sentToday = SentBy(ledger.table, day, message.header.fromCall);
  const std::optional<std::uint64_t> left =
      LeftToday(SharesOf(config.limits), share.sentToday, SentByStation(ledger.table, day));
  share.limited = left.has_value();
  // Without a limit `left` is 0 too, so it means something only while `limited` is true.
  share.left = left.value_or(0);
}

// A line the sender must see: the invoice is opened for it whatever the
// sender's setting, which stays as it was.
void TellSender(Message& message, InvoiceSink& invoice, const std::string& text) {
  const bool invoiceOn = message.user.invoiceOn;
  message.user.invoiceOn = true;
  invoice.Line(text);
  message.user.invoiceOn = invoiceOn;
  // This makes AddShareLine close the message with the day's figures even when no byte was sent.
  message.share.told = true;
}

}  // namespace

Shares SharesOf(const StationLimits& limits) {
  return {.perSender = limits.bytesPerSenderADay, .station = limits.bytesPerStationADay};
}

// The zero tests must come before std::min, which would take an unset share for the smaller one: 0
// and 500000 give 500000, 200000 and 500000 give 200000, and 0 and 0 give 0.
std::uint64_t DayShare(const Shares& shares) {
  if (shares.perSender == 0) return shares.station;
  if (shares.station == 0) return shares.perSender;
  return std::min(shares.perSender, shares.station);
}

void StartMessageShare(const ServerConfig& config, Message& message, RunFiles& files) {
  // The reset clears the previous message's sentByMessage and told, which ShowDay would leave
  // standing.
  message.share = MessageShare();
  LoadLedger(files);
  ShowDay(config, message, files, StationDay());
}

// Only decides and charges nothing: the bytes count once CountSent is called with the same size.
// The day is asked for anew, so a message handled across a change of day is judged by the new one.
ShareDecision ShareOfFile(const ServerConfig& config, Message& message, RunFiles& files,
                          std::uint64_t size) {
  LoadLedger(files);
  RunLedger& ledger = files.ledger;
  const std::uint32_t day = StationDay();
  ShowDay(config, message, files, day);
  const std::string& call = message.header.fromCall;
  const ShareDecision decision =
      DecideShare(SharesOf(config.limits), SentBy(ledger.table, day, call),
                  SentByStation(ledger.table, day), size);
  // A ledger with no slot for the sender cannot count it: the file waits.
  if (decision == ShareDecision::kSend && size > 0 && !SlotForCharge(ledger.table, day, call)) {
    return ShareDecision::kHold;
  }
  return decision;
}

void CountSent(const ServerConfig& config, Message& message, RunFiles& files, std::uint64_t size) {
  if (size == 0) return;
  LoadLedger(files);
  RunLedger& ledger = files.ledger;
  const std::uint32_t day = StationDay();
  const std::string& call = message.header.fromCall;
  const std::optional<std::size_t> slot = SlotForCharge(ledger.table, day, call);
  if (!slot) return;  // ShareOfFile held the file instead
  MessageTransaction& transaction = files.transaction;
  if (!ledger.headerWritten) {
    transaction.WriteRecord(kLedgerName, 0, EncodeLedgerHeader());
    // Set as soon as the header is staged, so that the next charge doesn't stage it again.
    ledger.headerWritten = true;
  }
  // Charge updates the table and returns the slot as it now stands. Staging that whole slot, not
  // the added bytes, keeps table and journal alike.
  const LedgerSlot& counted = Charge(ledger.table, *slot, day, call, size);
  transaction.WriteRecord(kLedgerName, LedgerSlotOffset(*slot), EncodeLedgerSlot(counted));
  message.share.sentByMessage += size;
  // Comes after the charge, so that the figures shown include this file.
  ShowDay(config, message, files, day);
}

// The lines stay short: a BBS cuts longer ones.
constexpr const char* kUntilTomorrow = "  ($u bytes sent, $U left today): S $N from tomorrow on";

bool ShareUsedUp(const ServerConfig& config, Message& message, RunFiles& files) {
  LoadLedger(files);
  ShowDay(config, message, files, StationDay());
  // `limited` is tested as well because `left` is also 0 for a sender without a limit.
  return message.share.limited && message.share.left == 0;
}

void TellListingWaits(Message& message, InvoiceSink& invoice) {
  TellSender(message, invoice,
             "  No listing: today's share is used ($u bytes sent); ask again tomorrow");
  TellSender(message, invoice, "");
}

void TellHeldOverShare(Message& message, InvoiceSink& invoice) {
  TellSender(message, invoice, "  $i is held as number $N: over today's share");
  TellSender(message, invoice, kUntilTomorrow);
}

void TellHeldFileWaits(Message& message, InvoiceSink& invoice) {
  TellSender(message, invoice, "  Held file $N waits: over today's share");
  TellSender(message, invoice, kUntilTomorrow);
}

// Names no later day, since waiting can't help: a file of 300000 bytes never fits a share of
// 200000. The sender gets both numbers instead.
void TellTooLargeForADay(const ServerConfig& config, Message& message, InvoiceSink& invoice,
                         std::uint64_t size, bool heldFile) {
  TellSender(message, invoice,
             heldFile ? "  Held file $N cannot be sent: larger than a day's share"
                      : "  $i is not sent: larger than a day's share");
  TellSender(message, invoice,
             "  (" + std::to_string(size) + " bytes; the share is " +
                 std::to_string(DayShare(SharesOf(config.limits))) + " bytes a day)");
}

void AddShareLine(Message& message, InvoiceSink& invoice) {
  const MessageShare& share = message.share;
  if (share.sentByMessage == 0 && !share.told) return;
  // This has to be tested before TellSender, which would open the invoice even for a sender who
  // keeps it off.
  if (!invoice.IsOpen() && !message.user.invoiceOn) return;
  TellSender(message, invoice, "  Today's share: $u bytes sent, $U left");
  TellSender(message, invoice, "");
}

}  // namespace krv
