// The byte layout of one USER.SV record, for every program and tool that
// reads or writes records: 26 bytes, back to back in the file, no header.
//
//   0  callsign length (0..6)    1  callsign, 6 positions
//   7  vacation count (int16)    9  File server count (int16)
//  11  first date length         12  first date, 6 positions
//  18  last date length          19  last date, 6 positions
//  25  attributes: bit 0 invoice on, bit 1 excluded
//
// Integers are little-endian. Positions after a text's length are written
// as 0 bytes and ignored when read; a length byte above 6 reads as 6.
#ifndef KRV_REGISTER_RECORD_LAYOUT_H_
#define KRV_REGISTER_RECORD_LAYOUT_H_

#include <algorithm>
#include <cstddef>

namespace krv {

constexpr std::size_t kRecordSize = 26;
// The positions of each text after its length byte.
constexpr std::size_t kTextPositions = 6;

constexpr std::size_t kCallsignAt = 0;
constexpr std::size_t kVacationCountAt = 7;
constexpr std::size_t kFileServerCountAt = 9;
constexpr std::size_t kFirstDateAt = 11;
constexpr std::size_t kLastDateAt = 18;
constexpr std::size_t kAttributesAt = 25;

constexpr int kInvoiceBit = 0;
constexpr int kExcludedBit = 1;

// The length a text's length byte stands for: above 6 reads as 6.
constexpr std::size_t StoredLength(unsigned char lengthByte) {
  return std::min<std::size_t>(lengthByte, kTextPositions);
}

static_assert(kVacationCountAt == kCallsignAt + 1 + kTextPositions);
static_assert(kFirstDateAt == kFileServerCountAt + 2);
static_assert(kAttributesAt == kLastDateAt + 1 + kTextPositions);
static_assert(kRecordSize == kAttributesAt + 1);

}  // namespace krv

#endif  // KRV_REGISTER_RECORD_LAYOUT_H_
