// Fuzzes the ledger's codec: the fuzz bytes are a LEDGER.SV. A file the
// decoder takes must encode back to exactly its bytes (one codec, no byte
// it ignores), and its table must count what its slots hold.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_util.h"
#include "ledger/ledger_format.h"
#include "ledger/ledger_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace krv;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const LedgerDecoded decoded = DecodeLedger(bytes);
  if (decoded.error != LedgerError::kNone || bytes.empty()) return 0;
  std::string again = EncodeLedgerHeader();
  for (const LedgerSlot& slot : decoded.slots) again += EncodeLedgerSlot(slot);
  FUZZ_CHECK(again == bytes);
  LedgerTable table = BuildLedgerTable(decoded.slots);
  for (const LedgerSlot& slot : decoded.slots) {
    if (!slot.Free()) FUZZ_CHECK(SentBy(table, slot.day, slot.callsign) == slot.bytes);
  }
  return 0;
}
