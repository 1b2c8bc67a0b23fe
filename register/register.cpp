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
// Records per read: 65,520 bytes, the largest whole number of records in
// 64 KiB; one buffer, reused for the whole scan.
constexpr std::uint64_t kBlockRecords = 2520;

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
  if (const int err = file.Open(kRegisterName))
    platform::Fail(err, "cannot open the user register", kRegisterName);
}

// Reads the whole records of the open file, `length` bytes long, block by
// block from the first into `block`, and calls `scan(first, count, bytes)`
// with each block's first record number, record count and bytes until it
// returns true. Returns whether a scan stopped early. Bytes that do not
// make a whole record are a read failure once the scan reaches them.
template <typename Scan>
bool ScanBlocks(platform::RecordFile& file, std::uint64_t length, std::string& block, Scan scan) {
  const std::uint64_t whole = length / kRecordSize;
  for (std::uint64_t first = 0; first < whole; first += kBlockRecords) {
    const std::uint64_t count = std::min(kBlockRecords, whole - first);
    file.ReadAt(first * kRecordSize, count * kRecordSize, block);
    // Fewer bytes than the length promised: the file shrank under us.
    if (block.size() != count * kRecordSize)
      platform::Fail(EIO, "the user register shrank while read", kRegisterName);
    if (scan(first, count, block.data())) return true;
  }
  if (length % kRecordSize != 0)
    platform::Fail(EIO, "the user register is not a whole number of records", kRegisterName);
  return false;
}

// The search key as one masked 8-byte compare of a record's first bytes
// (the length byte, the six callsign positions and one byte of the count
// after them), so that the test of a record is a load, an and and a compare.
// Only the positions within the key's length take part: the others are not
// significant. A stored length above 6 reads as 6, so a key of six
// characters accepts any length byte from 6 up, tested only on a match of
// the characters.
class CallsignKey {
 public:
  explicit CallsignKey(const std::string& callsign) {
    const std::size_t length = std::min(callsign.size(), kTextPositions);
    unsigned char value[8] = {};
    unsigned char mask[8] = {};
    value[0] = static_cast<unsigned char>(length);
    std::memcpy(value + 1, callsign.data(), length);
    std::memset(mask + 1, 0xFF, length);
    if (length < kTextPositions) {
      mask[0] = 0xFF;  // the length byte must be exactly `length`
    } else {
      value[0] = 0;
      minLength_ = static_cast<unsigned char>(kTextPositions);
    }
    std::memcpy(&value_, value, sizeof value_);
    std::memcpy(&mask_, mask, sizeof mask_);
  }

  // `record` points at kRecordSize bytes.
  bool Matches(const char* record) const {
    return Candidate(record) && static_cast<unsigned char>(record[0]) >= minLength_;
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
    std::memcpy(&word, record, sizeof word);
    return (word & mask_) == value_;
  }

  std::uint64_t value_ = 0;
  std::uint64_t mask_ = 0;
  unsigned char minLength_ = 0;
};

struct Match {
  FindResult result;
  const char* bytes = nullptr;  // the matching record, within the block
};

// FindUser, giving also the matching record's bytes as read into `block`.
Match Search(platform::RecordFile& file, const std::string& callsign, std::string& block) {
  const CallsignKey key(callsign);
  const std::uint64_t length = file.Length();
  Match match;
  match.result.recordNumber = static_cast<std::int32_t>(length / kRecordSize);
  ScanBlocks(file, length, block, [&](std::uint64_t first, std::uint64_t count, const char* bytes) {
    for (std::uint64_t i = 0; i < count; ++i) {
      while (i + 4 <= count && !key.AnyOfFour(bytes + i * kRecordSize)) i += 4;
      if (i == count) break;
      const char* record = bytes + i * kRecordSize;
      if (!key.Matches(record)) continue;
      match.result.found = true;
      match.result.recordNumber = static_cast<std::int32_t>(first + i);
      match.bytes = record;
      return true;
    }
    return false;
  });
  return match;
}

// The index's key of a callsign: its stored length (0 to 6) and its
// characters in one word, the unused positions 0 bytes. Two keys are equal
// exactly when the linear search would take one for the other.
std::uint64_t KeyOf(const char* length_and_positions) {
  const std::size_t length = StoredLength(static_cast<unsigned char>(length_and_positions[0]));
  unsigned char bytes[8] = {};
  bytes[0] = static_cast<unsigned char>(length);
  std::memcpy(bytes + 1, length_and_positions + 1, length);
  std::uint64_t key;
  std::memcpy(&key, bytes, sizeof key);
  return key;
}

std::uint64_t KeyOfCallsign(const std::string& callsign) {
  char bytes[1 + kTextPositions] = {};
  const std::size_t length = std::min(callsign.size(), kTextPositions);
  bytes[0] = static_cast<char>(length);
  std::memcpy(bytes + 1, callsign.data(), length);
  return KeyOf(bytes);
}

std::size_t SlotOf(std::uint64_t key, std::size_t capacity) {
  // Fibonacci hashing: the multiply spreads every byte of the key into the
  // top bits, which pick the slot of a power-of-two table.
  const std::uint64_t mixed = key * 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(mixed >> 32) & (capacity - 1);
}

// The slot holding `key`, or the empty slot where it would go.
std::size_t Probe(const RegisterIndex& index, std::uint64_t key) {
  const std::size_t capacity = index.numbers.size();
  std::size_t slot = SlotOf(key, capacity);
  while (index.numbers[slot] >= 0 && index.keys[slot] != key) slot = (slot + 1) & (capacity - 1);
  return slot;
}

// At most three quarters of the slots in use.
std::size_t CapacityFor(std::size_t keys) {
  std::size_t capacity = 16;
  while (capacity / 4 * 3 < keys + 1) capacity *= 2;
  return capacity;
}

void Reserve(RegisterIndex& index, std::size_t keys) {
  const std::size_t capacity = CapacityFor(keys);
  if (capacity <= index.numbers.size()) return;
  std::vector<std::uint64_t> oldKeys(capacity, 0);
  std::vector<std::int32_t> oldNumbers(capacity, -1);
  oldKeys.swap(index.keys);
  oldNumbers.swap(index.numbers);
  for (std::size_t i = 0; i < oldNumbers.size(); ++i) {
    if (oldNumbers[i] < 0) continue;
    const std::size_t slot = Probe(index, oldKeys[i]);
    index.keys[slot] = oldKeys[i];
    index.numbers[slot] = oldNumbers[i];
  }
}

// Enters `number` for `key` unless an earlier record has the key: the
// first record wins, as in the linear search.
void Insert(RegisterIndex& index, std::uint64_t key, std::int32_t number) {
  if (index.numbers.size() / 4 * 3 < index.used + 1) Reserve(index, index.used + 1);
  const std::size_t slot = Probe(index, key);
  if (index.numbers[slot] >= 0) return;
  index.keys[slot] = key;
  index.numbers[slot] = number;
  ++index.used;
}

// Indexes the whole records of the open register, `length` bytes long.
// Bytes after the last whole record are not read here: the search that
// would reach them fails instead, as the linear search does.
void Build(RegisterIndex& index, platform::RecordFile& file, std::uint64_t length) {
  DropIndex(index);
  const std::uint64_t whole = length / kRecordSize;
  Reserve(index, static_cast<std::size_t>(whole));
  std::string block;
  ScanBlocks(file, whole * kRecordSize, block,
             [&](std::uint64_t first, std::uint64_t count, const char* bytes) {
               for (std::uint64_t i = 0; i < count; ++i) {
                 Insert(index, KeyOf(bytes + i * kRecordSize),
                        static_cast<std::int32_t>(first + i));
               }
               return false;
             });
  index.length = length;
  index.built = true;
}

UserValues Defaults(const RegisterSettings& settings) {
  UserValues values;
  values.firstDate = settings.notServedMarker;
  values.lastDate = settings.notServedMarker;
  values.invoiceOn = settings.defaultInvoice;
  return values;
}

// The user values that a record holds; its attribute bits beyond the two
// known ones are not looked at.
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

std::string YesNo(bool on, Int16 width) {
  return PadLeft(on ? "YES" : "NO", width, ' ');
}

std::string AttributeText(const UserValues& values, AttributeColumns columns) {
  if (columns == AttributeColumns::kYesNo) {
    return YesNo(values.invoiceOn, 5) + YesNo(values.excludedUser, 6);
  }
  std::string letters = values.invoiceOn ? "I" : "E";
  if (values.excludedUser) letters += "X";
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
  std::string block;
  ScanBlocks(file, file.Length(), block,
             [&](std::uint64_t first, std::uint64_t count, const char* bytes) {
               for (std::uint64_t i = 0; i < count; ++i) {
                 const std::string_view record(bytes + i * kRecordSize, kRecordSize);
                 if (!visit(static_cast<std::int32_t>(first + i), record)) return true;
               }
               return false;
             });
}

void ForEachRecord(platform::RecordFile& file,
                   const std::function<bool(std::int32_t, const UserRecord&)>& visit) {
  ForEachRawRecord(file, [&](std::int32_t number, std::string_view bytes) {
    return visit(number, DecodeBytes(bytes.data()));
  });
}

FindResult FindUser(platform::RecordFile& file, const std::string& callsign) {
  std::string block;
  return Search(file, callsign, block).result;
}

UserValues ReadUser(const std::string& callsign, const RegisterSettings& settings) {
  platform::RecordFile file;
  if (!file.OpenIfExists(kRegisterName)) return Defaults(settings);
  UserValues values = Defaults(settings);
  std::string block;
  const Match match = Search(file, callsign, block);
  // The record as the scan read it: no second read of the file.
  if (match.result.found) values = ValuesOf(DecodeBytes(match.bytes));
  file.Close();
  return values;
}

namespace {

// WriteUser, with `find` giving the record number in the open register.
// Returns the number written and whether that record is new.
template <typename Find>
std::int32_t WriteWith(const std::string& callsign, const UserValues& values,
                       const RegisterSettings& settings, bool& created, Find find) {
  const std::string today = TodayText();
  UserRecord record;
  record.callsign = callsign;
  record.vacationCount = values.vacationCount;
  record.fileServerCount = values.fileServerCount;
  record.lastDate = today;
  if (values.invoiceOn) SetBit(record.attributes, kInvoiceBit);
  if (values.excludedUser) SetBit(record.attributes, kExcludedBit);

  platform::RecordFile file;
  std::int32_t number = 0;
  created = false;
  if (file.OpenIfExists(kRegisterName)) {
    number = find(file);
    record.firstDate =
        values.firstDate == settings.notServedMarker ? today : values.firstDate.str();
  } else {
    if (const int err = file.Create(kRegisterName))
      platform::Fail(err, "cannot create the user register", kRegisterName);
    created = true;
    record.firstDate = today;
  }
  file.WriteAt(static_cast<std::uint64_t>(number) * kRecordSize, EncodeRecord(record));
  file.Close();
  return number;
}

}  // namespace

void WriteUser(const std::string& callsign, const UserValues& values,
               const RegisterSettings& settings) {
  bool created = false;
  WriteWith(callsign, values, settings, created,
            [&](platform::RecordFile& file) { return FindUser(file, callsign).recordNumber; });
}

FindResult FindUser(RegisterIndex& index, platform::RecordFile& file, const std::string& callsign) {
  const std::uint64_t length = file.Length();
  if (!index.built || index.length != length) Build(index, file, length);
  const std::size_t slot = Probe(index, KeyOfCallsign(callsign));
  if (index.numbers[slot] >= 0) return FindResult{true, index.numbers[slot]};
  // The linear search would have gone on to the incomplete record.
  if (length % kRecordSize != 0) platform::Fail(EIO);
  return FindResult{false, static_cast<std::int32_t>(length / kRecordSize)};
}

UserValues ReadUser(RegisterIndex& index, const std::string& callsign,
                    const RegisterSettings& settings) {
  platform::RecordFile file;
  if (!file.OpenIfExists(kRegisterName)) {
    DropIndex(index);
    return Defaults(settings);
  }
  UserValues values = Defaults(settings);
  const FindResult found = FindUser(index, file, callsign);
  if (found.found) {
    std::string bytes;
    file.ReadAt(static_cast<std::uint64_t>(found.recordNumber) * kRecordSize, kRecordSize, bytes);
    if (bytes.size() != kRecordSize) platform::Fail(EIO);
    values = ValuesOf(DecodeBytes(bytes.data()));
  }
  file.Close();
  return values;
}

void WriteUser(RegisterIndex& index, const std::string& callsign, const UserValues& values,
               const RegisterSettings& settings) {
  bool isNew = false;
  bool created = false;
  const std::int32_t number =
      WriteWith(callsign, values, settings, created, [&](platform::RecordFile& file) {
        const FindResult found = FindUser(index, file, callsign);
        isNew = !found.found;
        return found.recordNumber;
      });
  if (created) {
    // A new, empty register with this one record.
    DropIndex(index);
    index.built = true;
    isNew = true;
  }
  if (!isNew) return;  // a record overwritten keeps its key
  Insert(index, KeyOfCallsign(callsign), number);
  index.length += kRecordSize;
}

void DropIndex(RegisterIndex& index) {
  index = RegisterIndex{};
}

std::string RecordCallsign(std::string_view bytes) {
  return GetText(bytes.data(), 0);
}

std::string DisplayLine(const std::string& callsign, const UserValues& values,
                        const DisplayStyle& style) {
  std::string line = "  " + PadLeft(callsign, 8, ' ') + "  " + values.firstDate + "  " +
                     values.lastDate + "  " + IntToText(values.vacationCount) + "  " +
                     IntToText(values.fileServerCount);
  if (style.showTotal) {
    line += "  " + IntToText(static_cast<Int16>(values.vacationCount + values.fileServerCount));
  }
  return line + "   " + AttributeText(values, style.attributes);
}

void ShowRecords(const DisplayStyle& style) {
  platform::RecordFile file;
  OpenRegister(file);
  ForEachRecord(file, [&](std::int32_t, const UserRecord& record) {
    platform::ConsoleWriteLine(DisplayLine(record.callsign, ValuesOf(record), style));
    return true;
  });
  file.Close();
}

void ShowUserRegister() {
  platform::ConsoleWriteLine("*** KRV-Server Display mode ***");
  if (!FileExists(kRegisterName)) {
    platform::ConsoleWriteLine(std::string("No file : ") + kRegisterName + "...");
    platform::EndRun(0);
  }
  platform::ConsoleWriteLine("  Callsign___First____Last___Mail_Server__Total___Attr_");
  ShowRecords(DisplayStyle{});
  platform::ConsoleWriteLine("  -----------------------------------------------------");
}
