// The coding of register records; see user_record.h and record_layout.h.
#include "register/user_record.h"

#include <algorithm>

namespace krv {

namespace {

// A length byte and six positions; unused positions are 0 bytes.
void PutText(std::string& out, std::size_t offset, const std::string& text) {
  // Text beyond six characters is cut here. As many bytes are replaced as are written, so the
  // record keeps its size and the later offsets stay right.
  const std::size_t length = std::min(text.size(), kTextPositions);
  out[offset] = static_cast<char>(length);
  out.replace(offset + 1, length, text, 0, length);
}

std::string GetText(const char* bytes, std::size_t offset) {
  // The length byte passes through unsigned char first: where char is signed, 0xFF would otherwise
  // arrive as -1 and not as 255, which counts as 6.
  return std::string(bytes + offset + 1, StoredLength(static_cast<unsigned char>(bytes[offset])));
}

void PutInt16(std::string& out, std::size_t offset, Int16 value) {
  // The low byte is stored first, whatever the machine's own byte order: -2 becomes 0xFFFE and is
  // written as FE FF.
  const auto bits = static_cast<std::uint16_t>(value);
  out[offset] = static_cast<char>(bits & 0xFF);
  out[offset + 1] = static_cast<char>(bits >> 8);
}

Int16 GetInt16(const char* bytes, std::size_t offset) {
  // Without the unsigned casts a low byte such as 0xFE could be sign-extended and spoil the high
  // byte when the two are joined.
  const auto low = static_cast<unsigned char>(bytes[offset]);
  const auto high = static_cast<unsigned char>(bytes[offset + 1]);
  return static_cast<Int16>(static_cast<std::uint16_t>(low | (high << 8)));
}

}  // namespace

std::string EncodeRecord(const UserRecord& record) {
  // The zero fill supplies the unused text positions, since PutText writes just the length and the
  // characters present.
  std::string bytes(kRecordSize, '\0');
  PutText(bytes, kCallsignAt, record.callsign);
  PutInt16(bytes, kVacationCountAt, record.vacationCount);
  PutInt16(bytes, kFileServerCountAt, record.fileServerCount);
  PutText(bytes, kFirstDateAt, record.firstDate);
  PutText(bytes, kLastDateAt, record.lastDate);
  bytes[kAttributesAt] = static_cast<char>(record.attributes);
  return bytes;
}

UserRecord DecodeRecordAt(const char* bytes) {
  UserRecord record;
  record.callsign = GetText(bytes, kCallsignAt);
  record.vacationCount = GetInt16(bytes, kVacationCountAt);
  record.fileServerCount = GetInt16(bytes, kFileServerCountAt);
  record.firstDate = GetText(bytes, kFirstDateAt);
  record.lastDate = GetText(bytes, kLastDateAt);
  record.attributes = static_cast<std::uint8_t>(bytes[kAttributesAt]);
  return record;
}

UserRecord DecodeRecord(const std::string& bytes) {
  return DecodeRecordAt(bytes.data());
}

std::string RecordCallsign(std::string_view bytes) {
  // Reads the length byte and at most six characters after it, so a find need not decode the whole
  // record.
  return GetText(bytes.data(), kCallsignAt);
}

bool BitIsSet(std::uint8_t value, int bit) {
  return ((value >> bit) & 1u) != 0;
}

void SetBit(std::uint8_t& value, int bit) {
  // Or-ing leaves the other bits as they are: 0x80 with bit 1 set gives 0x82. Bits run from 0, the
  // lowest, to 7.
  value = static_cast<std::uint8_t>(value | (1u << bit));
}

UserValues ValuesOf(const UserRecord& record) {
  UserValues values;
  values.vacationCount = record.vacationCount;
  values.fileServerCount = record.fileServerCount;
  values.firstDate = record.firstDate.str();
  values.lastDate = record.lastDate.str();
  values.invoiceOn = BitIsSet(record.attributes, kInvoiceBit);
  values.excludedUser = BitIsSet(record.attributes, kExcludedBit);
  return values;
}

}  // namespace krv
