// The user register USER.SV: record coding, the block scan, and the find,
// read, write and display operations shared by the server and the editor.
#include "register/register.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/run_end.h"

namespace {

constexpr std::size_t kTextPositions = 6;
// Records per read: one buffer of about 52 KB, reused for the whole scan.
constexpr std::uint64_t kBlockRecords = 2048;

constexpr int kInvoiceBit = 0;
constexpr int kExcludedBit = 1;

std::size_t StoredLength(unsigned char length_byte) {
  return std::min<std::size_t>(length_byte, kTextPositions);
}

// A length byte and six positions; unused positions are 0 bytes.
void PutText(std::string& out, std::size_t offset, const std::string& text) {
  const std::size_t length = std::min(text.size(), kTextPositions);
  out[offset] = static_cast<char>(length);
  out.replace(offset + 1, length, text, 0, length);
}

std::string GetText(const char* bytes, std::size_t offset) {
  return std::string(bytes + offset + 1, StoredLength(static_cast<unsigned char>(bytes[offset])));
}

void PutInt16(std::string& out, std::size_t offset, Int16 value) {
  const auto bits = static_cast<std::uint16_t>(value);
  out[offset] = static_cast<char>(bits & 0xFF);
  out[offset + 1] = static_cast<char>(bits >> 8);
}

Int16 GetInt16(const char* bytes, std::size_t offset) {
  const auto low = static_cast<unsigned char>(bytes[offset]);
  const auto high = static_cast<unsigned char>(bytes[offset + 1]);
  return static_cast<Int16>(static_cast<std::uint16_t>(low | (high << 8)));
}

UserRecord DecodeBytes(const char* bytes) {
  UserRecord record;
  record.callsign = GetText(bytes, 0);
  record.vacationCount = GetInt16(bytes, 7);
  record.fileServerCount = GetInt16(bytes, 9);
  record.firstDate = GetText(bytes, 11);
  record.lastDate = GetText(bytes, 18);
  record.attributes = static_cast<std::uint8_t>(bytes[25]);
  return record;
}

// Opens the existing register; a failure ends the run.
void OpenRegister(platform::RecordFile& file) {
  if (const int err = file.Open(kRegisterName)) platform::Fail(err);
}

UserValues Defaults(const RegisterSettings& settings) {
  UserValues values;
  values.firstDate = settings.notServedMarker;
  values.lastDate = settings.notServedMarker;
  values.invoiceOn = settings.defaultInvoice;
  return values;
}

std::string AttributeLetters(std::uint8_t attributes) {
  std::string letters = BitIsSet(attributes, kInvoiceBit) ? "I" : "E";
  if (BitIsSet(attributes, kExcludedBit)) letters += "X";
  return letters;
}

}  // namespace

std::string EncodeRecord(const UserRecord& record) {
  std::string bytes(kRecordSize, '\0');
  PutText(bytes, 0, record.callsign);
  PutInt16(bytes, 7, record.vacationCount);
  PutInt16(bytes, 9, record.fileServerCount);
  PutText(bytes, 11, record.firstDate);
  PutText(bytes, 18, record.lastDate);
  bytes[25] = static_cast<char>(record.attributes);
  return bytes;
}

UserRecord DecodeRecord(const std::string& bytes) {
  return DecodeBytes(bytes.data());
}

bool BitIsSet(std::uint8_t value, int bit) {
  return ((value >> bit) & 1u) != 0;
}

void SetBit(std::uint8_t& value, int bit) {
  value = static_cast<std::uint8_t>(value | (1u << bit));
}

void ForEachRawRecord(platform::RecordFile& file,
                      const std::function<bool(std::int32_t, std::string_view)>& visit) {
  const std::uint64_t length = file.Length();
  const std::uint64_t whole = length / kRecordSize;
  std::string block;
  block.reserve(kBlockRecords * kRecordSize);
  for (std::uint64_t first = 0; first < whole; first += kBlockRecords) {
    const std::uint64_t count = std::min(kBlockRecords, whole - first);
    file.ReadAt(first * kRecordSize, count * kRecordSize, block);
    // Fewer bytes than the length promised: the file shrank under us.
    if (block.size() != count * kRecordSize) platform::Fail(EIO);
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::string_view record(block.data() + i * kRecordSize, kRecordSize);
      if (!visit(static_cast<std::int32_t>(first + i), record)) return;
    }
  }
  // Bytes that do not make a whole record cannot be read as one.
  if (length % kRecordSize != 0) platform::Fail(EIO);
}

void ForEachRecord(platform::RecordFile& file,
                   const std::function<bool(std::int32_t, const UserRecord&)>& visit) {
  ForEachRawRecord(file, [&](std::int32_t number, std::string_view bytes) {
    return visit(number, DecodeBytes(bytes.data()));
  });
}

FindResult FindUser(platform::RecordFile& file, const std::string& callsign) {
  const std::string_view key =
      std::string_view(callsign).substr(0, std::min(callsign.size(), kTextPositions));
  FindResult result;
  result.recordNumber = static_cast<std::int32_t>(file.Length() / kRecordSize);
  ForEachRawRecord(file, [&](std::int32_t number, std::string_view bytes) {
    const std::size_t length = StoredLength(static_cast<unsigned char>(bytes[0]));
    if (length != key.size() || bytes.substr(1, length) != key) return true;
    result.found = true;
    result.recordNumber = number;
    return false;
  });
  return result;
}

UserValues ReadUser(const std::string& callsign, const RegisterSettings& settings) {
  if (!FileExists(kRegisterName)) return Defaults(settings);
  platform::RecordFile file;
  OpenRegister(file);
  UserValues values = Defaults(settings);
  const FindResult found = FindUser(file, callsign);
  if (found.found) {
    std::string bytes;
    file.ReadAt(static_cast<std::uint64_t>(found.recordNumber) * kRecordSize, kRecordSize, bytes);
    if (bytes.size() != kRecordSize) platform::Fail(EIO);
    const UserRecord record = DecodeRecord(bytes);
    values.vacationCount = record.vacationCount;
    values.fileServerCount = record.fileServerCount;
    values.firstDate = record.firstDate.str();
    values.lastDate = record.lastDate.str();
    values.invoiceOn = BitIsSet(record.attributes, kInvoiceBit);
    values.excludedUser = BitIsSet(record.attributes, kExcludedBit);
  }
  file.Close();
  return values;
}

void WriteUser(const std::string& callsign, Int16 vacationCount, Int16 fileServerCount,
               const std::string& firstDate, bool invoice, bool excluded,
               const RegisterSettings& settings) {
  const std::string today = TodayText();
  UserRecord record;
  record.callsign = callsign;
  record.vacationCount = vacationCount;
  record.fileServerCount = fileServerCount;
  record.lastDate = today;
  if (invoice) SetBit(record.attributes, kInvoiceBit);
  if (excluded) SetBit(record.attributes, kExcludedBit);

  platform::RecordFile file;
  std::int32_t number = 0;
  if (FileExists(kRegisterName)) {
    OpenRegister(file);
    number = FindUser(file, callsign).recordNumber;
    record.firstDate = firstDate == settings.notServedMarker ? today : firstDate;
  } else {
    if (const int err = file.Create(kRegisterName)) platform::Fail(err);
    record.firstDate = today;
  }
  file.WriteAt(static_cast<std::uint64_t>(number) * kRecordSize, EncodeRecord(record));
  file.Close();
}

void ShowUserRegister() {
  platform::ConsoleWriteLine("*** KRV-Server Display mode ***");
  if (!FileExists(kRegisterName)) {
    platform::ConsoleWriteLine(std::string("No file : ") + kRegisterName + "...");
    platform::EndRun(0);
  }
  platform::ConsoleWriteLine("  Callsign___First____Last___Mail_Server__Total___Attr_");
  platform::RecordFile file;
  OpenRegister(file);
  ForEachRecord(file, [](std::int32_t, const UserRecord& record) {
    const auto total = static_cast<Int16>(record.vacationCount + record.fileServerCount);
    platform::ConsoleWriteLine("  " + PadLeft(record.callsign, 8, ' ') + "  " + record.firstDate +
                               "  " + record.lastDate + "  " + IntToText(record.vacationCount) +
                               "  " + IntToText(record.fileServerCount) + "  " + IntToText(total) +
                               "   " + AttributeLetters(record.attributes));
    return true;
  });
  file.Close();
  platform::ConsoleWriteLine("  -----------------------------------------------------");
}
