// The ledger in memory: its slots as the file holds them (and as the run's
// own charges change them), found by day and callsign, with each day's
// station total.
#ifndef KRV_LEDGER_LEDGER_TABLE_H_
#define KRV_LEDGER_LEDGER_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ledger/ledger_format.h"

namespace krv {

struct LedgerTable {
  std::vector<LedgerSlot> slots;
  // By day (4 bytes) and callsign key: the slot's index.
  std::unordered_map<std::string, std::size_t> index;
  std::map<std::uint32_t, std::uint64_t> stationByDay;
  // Where the search for a slot to reuse goes on (see SlotForCharge).
  std::size_t reuseFrom = 0;
  std::uint32_t reuseDay = 0;
};

// The table of decoded slots (as DecodeLedger gives them: no duplicates).
LedgerTable BuildLedgerTable(std::vector<LedgerSlot> slots);

// Today's bytes of one callsign (by its key), and of the station.
std::uint64_t SentBy(const LedgerTable& table, std::uint32_t day, const std::string& callsign);
std::uint64_t SentByStation(const LedgerTable& table, std::uint32_t day);

// The slot that a charge of `callsign` on `day` goes into: its own slot of
// that day; else the first free slot or one older than the days kept
// (counted back from `day`); else a new slot at the end. Nothing when the
// ledger holds kLedgerMaxSlots slots and none is free.
std::optional<std::size_t> SlotForCharge(LedgerTable& table, std::uint32_t day,
                                         const std::string& callsign);
// Adds `bytes` to the slot's count for (`day`, `callsign`); a slot reused
// from an older day starts from 0. Gives the slot's new value.
const LedgerSlot& Charge(LedgerTable& table, std::size_t slot, std::uint32_t day,
                         const std::string& callsign, std::uint64_t bytes);

}  // namespace krv

#endif  // KRV_LEDGER_LEDGER_TABLE_H_
