// The ledger in memory; see ledger_table.h.
#include "ledger/ledger_table.h"

#include <algorithm>
#include <utility>

namespace krv {

namespace {

// Keeps the slots, the index by day and callsign, and the station totals in step while charges are
// added. A charge takes two calls: SlotForCharge picks a position without filling it, then Charge
// writes there and updates all three. Both must get the same day and callsign, with no other
// charge between them.
std::string Key(std::uint32_t day, const std::string& callsign) {
  std::string key(4, '\0');
  for (int i = 0; i < 4; ++i) key[i] = static_cast<char>((day >> (8 * i)) & 0xff);
  return key + LedgerCallsign(callsign);
}

// Saturating: a hostile ledger's counts never wrap.
std::uint64_t Plus(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The first comparison keeps the subtraction from wrapping and keeps slots dated after `day`. On
// day 20822, a slot of day 20791 is reusable (31 days) and one of 20792 is not (30).
bool Reusable(const LedgerSlot& slot, std::uint32_t day) {
  return slot.Free() || (slot.day < day && day - slot.day >= kLedgerDaysKept);
}

}  // namespace

LedgerTable BuildLedgerTable(std::vector<LedgerSlot> slots) {
  LedgerTable table;
  table.slots = std::move(slots);
  table.index.reserve(table.slots.size());
  for (std::size_t i = 0; i < table.slots.size(); ++i) {
    const LedgerSlot& slot = table.slots[i];
    if (slot.Free()) continue;
    table.index.emplace(Key(slot.day, slot.callsign), i);
    std::uint64_t& total = table.stationByDay[slot.day];
    total = Plus(total, slot.bytes);
  }
  return table;
}

std::uint64_t SentBy(const LedgerTable& table, std::uint32_t day, const std::string& callsign) {
  const auto found = table.index.find(Key(day, callsign));
  return found == table.index.end() ? 0 : table.slots[found->second].bytes;
}

std::uint64_t SentByStation(const LedgerTable& table, std::uint32_t day) {
  const auto found = table.stationByDay.find(day);
  return found == table.stationByDay.end() ? 0 : found->second;
}

std::optional<std::size_t> SlotForCharge(LedgerTable& table, std::uint32_t day,
                                         const std::string& callsign) {
  const auto found = table.index.find(Key(day, callsign));
  if (found != table.index.end()) return found->second;
  // Slots only become reusable as the day moves on: the search starts
  // again for a new day and otherwise goes on where it stopped.
  if (table.reuseDay != day) {
    table.reuseDay = day;
    table.reuseFrom = 0;
  }
  // The position stays on the slot it returns, so asking again before the charge gives the same
  // slot. Once charged, that slot is no longer reusable and the search moves on.
  for (; table.reuseFrom < table.slots.size(); ++table.reuseFrom) {
    if (Reusable(table.slots[table.reuseFrom], day)) return table.reuseFrom;
  }
  if (table.slots.size() >= kLedgerMaxSlots) return std::nullopt;
  // This position does not exist yet; Charge appends the slot when it is given the current size.
  return table.slots.size();
}

// The returned reference lasts only until a later charge makes the slot vector reallocate.
const LedgerSlot& Charge(LedgerTable& table, std::size_t slot, std::uint32_t day,
                         const std::string& callsign, std::uint64_t bytes) {
  if (slot == table.slots.size()) table.slots.emplace_back();
  LedgerSlot& entry = table.slots[slot];
  const std::string key = LedgerCallsign(callsign);
  if (entry.Free() || entry.day != day || entry.callsign != key) {
    if (!entry.Free()) {
      // The old key and count must be removed before the entry is overwritten, as both are read
      // from it.
      table.index.erase(Key(entry.day, entry.callsign));
      std::uint64_t& old = table.stationByDay[entry.day];
      // A saturated total can be less than the sum of its slots, so the subtraction stops at 0 and
      // cannot wrap.
      old -= std::min(old, entry.bytes);
    }
    entry = LedgerSlot{.day = day, .callsign = key, .bytes = 0};
    table.index[Key(day, key)] = slot;
  }
  entry.bytes = Plus(entry.bytes, bytes);
  std::uint64_t& total = table.stationByDay[day];
  total = Plus(total, bytes);
  return entry;
}

}  // namespace krv
