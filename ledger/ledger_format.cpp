// The ledger's codec; the format is described in ledger_format.h.
#include "ledger/ledger_format.h"

#include <zlib.h>

#include <set>
#include <utility>

namespace krv {

namespace {

// Turns the header and slots into fixed little-endian bytes and turns a whole file back into
// slots. Both directions share the CRC and the field offsets, so a change to one needs the same
// change in the other. Decoding goes from the magic through the header and the length to each
// slot, stops at the first fault, and hands out slots only when all of them pass.
constexpr char kMagic[] = "KLDG";
// The fields before it take 4 + 1 + 6 + 5 + 8 + 4 = 28 bytes.
constexpr std::size_t kSlotCrcAt = 28;
constexpr std::size_t kHeaderCrcAt = 12;

// Shifting, not copying memory, keeps the bytes the same on a machine of any byte order: 32 in two
// bytes is 0x20 0x00.
void PutInt(std::string& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The caller must have checked that `at` + `width` lies within `bytes`; nothing here does.
std::uint64_t GetInt(std::string_view bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = 0; i < width; ++i) {
    // The step through unsigned char matters where char is signed: a byte 0xff would otherwise
    // extend its sign over the higher bytes.
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

// True for an empty view, which is what a full six-byte callsign leaves as its unused part.
bool AllZero(std::string_view bytes) {
  for (const char c : bytes) {
    if (c != '\0') return false;
  }
  return true;
}

// One slot's bytes, or false when they are no slot of version 1.
bool DecodeSlot(std::string_view bytes, LedgerSlot& slot) {
  // A matching CRC is not enough: the field checks below still refuse a slot that was sealed with
  // wrong contents.
  if (GetInt(bytes, kSlotCrcAt, 4) != LedgerCrc32(bytes.substr(0, kSlotCrcAt))) return false;
  if (!AllZero(bytes.substr(11, 5)) || !AllZero(bytes.substr(24, 4))) return false;
  slot.day = static_cast<std::uint32_t>(GetInt(bytes, 0, 4));
  const std::size_t length = static_cast<unsigned char>(bytes[4]);
  // The length byte can be as high as 255, so it is tested before it is used: 6 - length would
  // wrap, and substr throws when it starts past the end. A length of 3 requires bytes 8 to 10 to
  // be zero.
  if (length > kLedgerCallsignSize ||
      !AllZero(bytes.substr(5 + length, kLedgerCallsignSize - length)))
    return false;
  slot.callsign.assign(bytes.substr(5, length));
  slot.bytes = GetInt(bytes, 16, 8);
  // A free slot holds nothing else.
  return !slot.Free() || (length == 0 && slot.bytes == 0);
}

}  // namespace

std::uint32_t LedgerCrc32(std::string_view bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes at most a uInt a call: the ledger's pieces are far smaller.
  crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
  return static_cast<std::uint32_t>(crc);
}

std::string LedgerCallsign(std::string_view callsign) {
  return std::string(callsign.substr(0, kLedgerCallsignSize));
}

std::string EncodeLedgerHeader() {
  std::string out(kMagic, 4);
  PutInt(out, kLedgerVersion, 2);
  PutInt(out, kLedgerSlotSize, 2);
  PutInt(out, 0, 4);
  // The CRC is computed before PutInt appends anything, so it covers just the 12 bytes written so
  // far.
  PutInt(out, LedgerCrc32(out), 4);
  return out;
}

std::string EncodeLedgerSlot(const LedgerSlot& slot) {
  std::string out;
  out.reserve(kLedgerSlotSize);
  // A free slot drops its callsign and count here, since DecodeSlot refuses a free slot that holds
  // either.
  const std::string call = slot.Free() ? std::string() : LedgerCallsign(slot.callsign);
  PutInt(out, slot.day, 4);
  out.push_back(static_cast<char>(call.size()));
  out += call;
  // Fills the unused callsign bytes and the 5 reserved ones, so the count starts at byte 16: "K1"
  // gets 4 + 5 = 9 zeros.
  out.append(kLedgerCallsignSize - call.size() + 5, '\0');
  PutInt(out, slot.Free() ? 0 : slot.bytes, 8);
  PutInt(out, 0, 4);
  PutInt(out, LedgerCrc32(out), 4);
  return out;
}

LedgerDecoded DecodeLedger(std::string_view bytes) {
  LedgerDecoded decoded;
  if (bytes.empty()) return decoded;
  if (bytes.size() < 4 || bytes.substr(0, 4) != std::string_view(kMagic, 4)) {
    decoded.error = LedgerError::kNotALedger;
    return decoded;
  }
  if (bytes.size() < kLedgerHeaderSize) {
    decoded.error = LedgerError::kBadLength;
    return decoded;
  }
  decoded.version = static_cast<std::uint16_t>(GetInt(bytes, 4, 2));
  // Tested before the CRC, so another version is reported as such whatever the rest of its header
  // holds.
  if (decoded.version != kLedgerVersion || GetInt(bytes, 6, 2) != kLedgerSlotSize) {
    decoded.error = LedgerError::kVersion;
    return decoded;
  }
  if (GetInt(bytes, 8, 4) != 0 ||
      GetInt(bytes, kHeaderCrcAt, 4) != LedgerCrc32(bytes.substr(0, kHeaderCrcAt))) {
    decoded.error = LedgerError::kBadHeader;
    return decoded;
  }
  // The size is at least 16 by now, so the subtraction cannot wrap. The upper limit also bounds
  // the slots allocated below.
  if (bytes.size() > kLedgerMaxBytes || (bytes.size() - kLedgerHeaderSize) % kLedgerSlotSize != 0) {
    decoded.error = LedgerError::kBadLength;
    return decoded;
  }
  const std::size_t count = (bytes.size() - kLedgerHeaderSize) / kLedgerSlotSize;
  std::vector<LedgerSlot> slots(count);
  std::set<std::pair<std::uint32_t, std::string>> seen;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view raw = bytes.substr(LedgerSlotOffset(i), kLedgerSlotSize);
    if (!DecodeSlot(raw, slots[i])) {
      decoded.error = LedgerError::kDamagedSlot;
      decoded.slot = i;
      return decoded;
    }
    // Free slots are skipped because they all share day 0 and an empty callsign, and would count
    // as duplicates.
    if (!slots[i].Free() && !seen.emplace(slots[i].day, slots[i].callsign).second) {
      decoded.error = LedgerError::kDuplicateSlot;
      decoded.slot = i;
      return decoded;
    }
  }
  decoded.slots = std::move(slots);
  return decoded;
}

std::string LedgerErrorText(const LedgerDecoded& decoded) {
  const auto slotText = [&decoded] {
    return "slot " + std::to_string(decoded.slot) + " (at byte " +
           std::to_string(LedgerSlotOffset(decoded.slot)) + ")";
  };
  switch (decoded.error) {
    case LedgerError::kNone:
      return "whole";
    case LedgerError::kNotALedger:
      return "not a ledger (it does not begin with KLDG)";
    case LedgerError::kVersion:
      return "of format version " + std::to_string(decoded.version) +
             " or a slot size this program does not read (it reads version " +
             std::to_string(kLedgerVersion) + ")";
    case LedgerError::kBadHeader:
      return "damaged: its header does not check";
    case LedgerError::kBadLength:
      return "damaged: its length is not a header and whole slots, or it is longer than " +
             std::to_string(kLedgerMaxBytes) + " bytes";
    case LedgerError::kDamagedSlot:
      return "damaged: " + slotText() + " does not check";
    case LedgerError::kDuplicateSlot:
      return "damaged: " + slotText() + " repeats the day and callsign of an earlier slot";
  }
  return "damaged";
}

}  // namespace krv
