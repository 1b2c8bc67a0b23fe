// LEDGER.SV, the station's ledger of the bytes the File server sent a day
// to each sender: its byte format and the one codec of it.
//
// The contract (format version 1), all integers little-endian:
//
//   header, 16 bytes:
//     "KLDG"   u16 version (1)   u16 slot size (32)   u32 reserved (0)
//     u32 CRC-32 (IEEE) of the header's first 12 bytes
//   then slots of 32 bytes each, from byte 16:
//     u32 day        days since 1970-01-01 of the station's local date;
//                    0 marks a free slot (all its other fields 0)
//     u8  length     of the callsign, 0 to 6
//     6 bytes        the callsign (its first 6 bytes, as the register and
//                    the held files cut it); the unused bytes 0
//     5 bytes        reserved, 0
//     u64 bytes      sent to that callsign that day
//     u32 reserved   0
//     u32 CRC-32 (IEEE) of the slot's first 28 bytes
//
// An empty file is an empty ledger. A file is whole when it is a header
// and whole slots: any other length, a slot whose CRC or reserved bytes are
// wrong, or two slots of one day and callsign make it damaged. A slot is
// always written whole at its own offset (its offset never changes), and
// the file only grows by whole slots, so that replaying a write gives the
// same bytes. A reader refuses a version it does not know: a later format
// changes the version (and may change the slot size the header gives);
// this codec never reads one as version 1.
#ifndef KRV_LEDGER_LEDGER_FORMAT_H_
#define KRV_LEDGER_LEDGER_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/fixed_names.h"

namespace krv {

constexpr std::uint16_t kLedgerVersion = 1;
constexpr std::size_t kLedgerHeaderSize = 16;
constexpr std::size_t kLedgerSlotSize = 32;
constexpr std::size_t kLedgerCallsignSize = 6;
// The days a slot is kept: the station's day and the 30 before it.
constexpr std::uint32_t kLedgerDaysKept = 31;
// At most this many slots (16 MiB): a longer file is damaged, and a ledger
// this full takes no new sender until a slot is older than the days kept.
constexpr std::size_t kLedgerMaxSlots = std::size_t{1} << 19;
constexpr std::size_t kLedgerMaxBytes = kLedgerHeaderSize + kLedgerMaxSlots * kLedgerSlotSize;

struct LedgerSlot {
  std::uint32_t day = 0;  // 0: free
  std::string callsign;   // at most kLedgerCallsignSize bytes
  std::uint64_t bytes = 0;
  bool Free() const { return day == 0; }
  bool operator==(const LedgerSlot&) const = default;
};

// The key a callsign is counted under: its first 6 bytes.
std::string LedgerCallsign(std::string_view callsign);

std::string EncodeLedgerHeader();
// A free slot is encoded as one (day 0, nothing else); the callsign is cut
// to its key.
std::string EncodeLedgerSlot(const LedgerSlot& slot);
// Where slot `index` begins in the file.
constexpr std::uint64_t LedgerSlotOffset(std::size_t index) {
  return kLedgerHeaderSize + static_cast<std::uint64_t>(index) * kLedgerSlotSize;
}

enum class LedgerError {
  kNone,
  kNotALedger,    // no "KLDG" at the start
  kVersion,       // a version or slot size this program does not read
  kBadHeader,     // the header's CRC or reserved bytes
  kBadLength,     // not a header and whole slots, or too long
  kDamagedSlot,   // a slot's CRC, reserved bytes or fields
  kDuplicateSlot  // a second slot of one day and callsign
};

struct LedgerDecoded {
  LedgerError error = LedgerError::kNone;
  std::size_t slot = 0;           // the slot of a kDamagedSlot or kDuplicateSlot
  std::uint16_t version = 0;      // as the header gives it (kVersion)
  std::vector<LedgerSlot> slots;  // all of them, free ones included; empty on an error
};
LedgerDecoded DecodeLedger(std::string_view bytes);
// «slot 3 (at byte 112) is damaged», for a run's cause and --check.
std::string LedgerErrorText(const LedgerDecoded& decoded);

std::uint32_t LedgerCrc32(std::string_view bytes);

}  // namespace krv

#endif  // KRV_LEDGER_LEDGER_FORMAT_H_
