// The linear search's test of a record against a callsign: one masked
// 8-byte compare of the record's first bytes.
#ifndef KRV_REGISTER_CALLSIGN_KEY_H_
#define KRV_REGISTER_CALLSIGN_KEY_H_

#include <cstdint>
#include <cstring>
#include <string>

#include "register/record_layout.h"

namespace krv {

// The search key as one masked 8-byte compare of a record's first bytes
// (the length byte, the six callsign positions and one byte of the count
// after them), so that the test of a record is a load, an and and a compare.
// Only the positions within the key's length take part: the others are not
// significant. A stored length above 6 reads as 6, so a key of six
// characters accepts any length byte from 6 up, tested only on a match of
// the characters.
class CallsignKey {
 public:
  explicit CallsignKey(const std::string& callsign);

  // `record` points at kRecordSize bytes.
  bool Matches(const char* record) const {
    return Candidate(record) && static_cast<unsigned char>(record[kCallsignAt]) >= minLength_;
  }

  // True when one of the four records from `records` could match (one
  // branch for four records while none does).
  bool AnyOfFour(const char* records) const {
    return Candidate(records) | Candidate(records + kRecordSize) |
           Candidate(records + 2 * kRecordSize) | Candidate(records + 3 * kRecordSize);
  }

 private:
  // The masked positions agree (the length byte of a six-character key not
  // yet tested).
  bool Candidate(const char* record) const {
    std::uint64_t word;
    std::memcpy(&word, record + kCallsignAt, sizeof word);
    return (word & mask_) == value_;
  }

  std::uint64_t value_ = 0;
  std::uint64_t mask_ = 0;
  unsigned char minLength_ = 0;
};

}  // namespace krv

#endif  // KRV_REGISTER_CALLSIGN_KEY_H_
