// One record of the user register: its fields as stored, their coding in
// the record's bytes (record_layout.h), and the user values it holds.
#ifndef KRV_REGISTER_USER_RECORD_H_
#define KRV_REGISTER_USER_RECORD_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "register/record_layout.h"
#include "support/bounded_text.h"
#include "support/numbers.h"

namespace krv {

struct UserRecord {
  BoundedText<kTextPositions> callsign;
  Int16 vacationCount = 0;
  Int16 fileServerCount = 0;
  BoundedText<kTextPositions> firstDate;
  BoundedText<kTextPositions> lastDate;
  std::uint8_t attributes = 0;
};

std::string EncodeRecord(const UserRecord& record);
// `bytes` holds exactly kRecordSize bytes. Length bytes above 6 are read as 6.
UserRecord DecodeRecord(const std::string& bytes);
// The same, of the kRecordSize bytes from `bytes` (a record within a block).
UserRecord DecodeRecordAt(const char* bytes);

// The callsign a record's bytes hold (kRecordSize of them), as a find
// compares it.
std::string RecordCallsign(std::string_view bytes);

bool BitIsSet(std::uint8_t value, int bit);
void SetBit(std::uint8_t& value, int bit);

// The six user values of one callsign.
struct UserValues {
  Int16 vacationCount = 0;
  Int16 fileServerCount = 0;
  Text firstDate;
  Text lastDate;
  bool invoiceOn = false;
  bool excludedUser = false;
};

// The user values that a record holds; its attribute bits beyond the two
// known ones are not looked at.
UserValues ValuesOf(const UserRecord& record);

}  // namespace krv

#endif  // KRV_REGISTER_USER_RECORD_H_
