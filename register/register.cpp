// The user register USER.SV: record coding, the block scan, and the find,
// read, write and display operations shared by the server and the editor.
#include "register/register.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/run_end.h"

namespace {

constexpr std::size_t kTextPositions = 6;
// Records per read: 65,520 bytes, the largest whole number of records in
// 64 KiB; one buffer, reused for the whole scan.
constexpr std::uint64_t kBlockRecords = 2520;
// Records per read when the index is built: 256 KiB, fewer calls for the
// whole register while the block still stays in the cache as it is worked.
constexpr std::uint64_t kBuildBlockRecords = 10080;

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
bool ScanBlocks(platform::RecordFile& file, std::uint64_t length, std::string& block, Scan scan,
                std::uint64_t blockRecords = kBlockRecords) {
  const std::uint64_t whole = length / kRecordSize;
  for (std::uint64_t first = 0; first < whole; first += blockRecords) {
    const std::uint64_t count = std::min(blockRecords, whole - first);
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
// exactly when the linear search would take one for the other. Reads the
// eight bytes from `length_and_positions`: on a little-endian host as one
// load and a mask, as the build makes a key of every record.
std::uint64_t KeyOf(const char* length_and_positions) {
  const std::size_t length = StoredLength(static_cast<unsigned char>(length_and_positions[0]));
  std::uint64_t key;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&key, length_and_positions, sizeof key);
    // Bytes 1 to `length` kept, the length byte replaced by the length.
    const std::uint64_t positions = ((std::uint64_t{1} << (8 * (length + 1))) - 1) & ~0xFFull;
    return (key & positions) | length;
  }
  unsigned char bytes[8] = {};
  bytes[0] = static_cast<unsigned char>(length);
  std::memcpy(bytes + 1, length_and_positions + 1, length);
  std::memcpy(&key, bytes, sizeof key);
  return key;
}

std::uint64_t KeyOfCallsign(const std::string& callsign) {
  char bytes[8] = {};
  const std::size_t length = std::min(callsign.size(), kTextPositions);
  bytes[0] = static_cast<char>(length);
  std::memcpy(bytes + 1, callsign.data(), length);
  return KeyOf(bytes);
}

// The slot where the search for `key` starts. The multiply spreads every
// byte of the key into the top bits (Fibonacci hashing); the top bits then
// pick a slot of a table of any size by a multiply-shift, so the table can
// be sized to the register rather than to a power of two.
std::size_t SlotOf(std::uint64_t key, std::size_t capacity) {
  const std::uint64_t mixed = key * 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>((static_cast<unsigned __int128>(mixed) * capacity) >> 64);
}

bool HoldsKey(const RegisterIndexSlot& slot, std::uint64_t key) {
  return slot.keyLow == static_cast<std::uint32_t>(key) &&
         slot.keyHigh == static_cast<std::uint32_t>(key >> 32);
}

// The slot holding `key`, or the empty slot where it would go.
std::size_t Probe(const RegisterIndex& index, std::uint64_t key) {
  const std::size_t capacity = index.capacity;
  std::size_t slot = SlotOf(key, capacity);
  while (index.slots[slot].numberPlusOne != 0 && !HoldsKey(index.slots[slot], key)) {
    if (++slot == capacity) slot = 0;
  }
  return slot;
}

// Room for `keys` keys and half as many again: a register built once and
// then grown by a run's new callsigns stays within three quarters in use,
// so the table is seldom copied.
std::size_t CapacityFor(std::size_t keys) {
  return std::max<std::size_t>(16, keys + keys / 2 + 1);
}

bool Full(const RegisterIndex& index, std::size_t keys) {
  return index.capacity / 4 * 3 < keys;
}

void Place(RegisterIndex& index, std::size_t slot, std::uint64_t key, std::int32_t number) {
  index.slots[slot] = RegisterIndexSlot{static_cast<std::uint32_t>(key),
                                        static_cast<std::uint32_t>(key >> 32), number + 1};
}

void Reserve(RegisterIndex& index, std::size_t keys) {
  if (index.capacity != 0 && !Full(index, keys)) return;
  const std::size_t oldCapacity = index.capacity;
  const std::size_t capacity = CapacityFor(std::max(keys, oldCapacity));
  std::unique_ptr<RegisterIndexSlot[], FreeIndexSlots> old(
      static_cast<RegisterIndexSlot*>(std::calloc(capacity, sizeof(RegisterIndexSlot))));
  if (!old) platform::OutOfMemory();
  old.swap(index.slots);
  index.capacity = capacity;
  for (std::size_t i = 0; i < oldCapacity; ++i) {
    const RegisterIndexSlot& entry = old[i];
    if (entry.numberPlusOne == 0) continue;
    const std::uint64_t key = entry.keyLow | (static_cast<std::uint64_t>(entry.keyHigh) << 32);
    Place(index, Probe(index, key), key, entry.numberPlusOne - 1);
  }
}

// Enters `number` for `key` unless an earlier record has the key: the
// first record wins, as in the linear search.
void Insert(RegisterIndex& index, std::uint64_t key, std::int32_t number) {
  if (Full(index, index.used + 1)) Reserve(index, index.used + 1);
  const std::size_t slot = Probe(index, key);
  if (index.slots[slot].numberPlusOne != 0) return;
  Place(index, slot, key, number);
  ++index.used;
}

// The part of the table where the search for `key` starts: the top bits of
// the same mixed key that SlotOf scales, so the parts are consecutive runs
// of slots in their order.
constexpr int kPartBits = 8;
constexpr std::size_t kParts = std::size_t{1} << kPartBits;

std::size_t PartOf(std::uint64_t key) {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - kPartBits));
}

// Indexes the whole records of the open register, `length` bytes long.
// Bytes after the last whole record are not read here: the search that
// would reach them fails instead, as the linear search does.
//
// The table is far larger than the caches, and records in file order land
// on slots all over it, each insert waiting for memory. So the keys are
// first sorted by the part of the table they start in (one pass counts,
// a second places each key in its part's run, file order kept within a
// part), then entered part by part: each part's slots fit in the cache.
// The register is read twice for that, which costs far less.
void Build(RegisterIndex& index, platform::RecordFile& file, std::uint64_t length) {
  index.built = false;
  index.used = 0;
  index.slots.reset();
  index.capacity = 0;
  const std::uint64_t whole = length / kRecordSize;
  Reserve(index, static_cast<std::size_t>(whole));
  std::string block;
  std::vector<std::size_t> ends(kParts + 1, 0);  // ends[p + 1]: the end of part p's run
  ScanBlocks(
      file, whole * kRecordSize, block,
      [&](std::uint64_t, std::uint64_t count, const char* bytes) {
        for (std::uint64_t i = 0; i < count; ++i)
          ++ends[PartOf(KeyOf(bytes + i * kRecordSize)) + 1];
        return false;
      },
      kBuildBlockRecords);
  for (std::size_t p = 0; p < kParts; ++p) ends[p + 1] += ends[p];
  std::vector<std::size_t> next(ends.begin(), ends.end() - 1);
  // Every entry is written before it is read: no zeroing pass.
  std::unique_ptr<RegisterIndexSlot[], FreeIndexSlots> sorted(
      static_cast<RegisterIndexSlot*>(std::malloc(
          std::max<std::size_t>(1, static_cast<std::size_t>(whole)) * sizeof(RegisterIndexSlot))));
  if (!sorted) platform::OutOfMemory();
  ScanBlocks(
      file, whole * kRecordSize, block,
      [&](std::uint64_t first, std::uint64_t count, const char* bytes) {
        for (std::uint64_t i = 0; i < count; ++i) {
          const std::uint64_t key = KeyOf(bytes + i * kRecordSize);
          const std::size_t part = PartOf(key);
          // The file changed between the passes: a read failure.
          if (next[part] == ends[part + 1]) {
            platform::Fail(EIO, "the user register changed while read", kRegisterName);
          }
          sorted[next[part]++] = RegisterIndexSlot{static_cast<std::uint32_t>(key),
                                                   static_cast<std::uint32_t>(key >> 32),
                                                   static_cast<std::int32_t>(first + i) + 1};
        }
        return false;
      },
      kBuildBlockRecords);
  const std::size_t capacity = index.capacity;
  constexpr std::size_t kPageSlots = 4096 / sizeof(RegisterIndexSlot);
  std::size_t touched = 0;  // slots below this one may hold entries
  for (std::size_t part = 0; part < kParts; ++part) {
    // The part's memory is first written here, a store to one empty slot
    // per page, so that each page of the fresh table costs the system one
    // fault (a first read would map a shared zero page, the first store
    // then copy it). Slots from `touched` on are empty: the inserts so far
    // reached none of them.
    const std::size_t to = ((part + 1) * capacity) >> kPartBits;
    for (; touched < to; touched += kPageSlots) {
      *static_cast<volatile std::int32_t*>(&index.slots[touched].numberPlusOne) = 0;
    }
    for (std::size_t e = ends[part]; e < ends[part + 1]; ++e) {
      const RegisterIndexSlot& entry = sorted[e];
      const std::uint64_t key = entry.keyLow | (static_cast<std::uint64_t>(entry.keyHigh) << 32);
      const std::size_t slot = Probe(index, key);
      if (index.slots[slot].numberPlusOne != 0) continue;  // an earlier record has the key
      index.slots[slot] = entry;
      touched = std::max(touched, slot + 1);
      ++index.used;
    }
  }
  index.length = length;
  index.built = true;
}

// The number of the first record of `callsign`, found through the built
// index of a register `length` bytes long, or the record count. An
// incomplete last record fails a search that would reach it.
FindResult Lookup(const RegisterIndex& index, std::uint64_t length, const std::string& callsign) {
  const RegisterIndexSlot& slot = index.slots[Probe(index, KeyOfCallsign(callsign))];
  if (slot.numberPlusOne != 0) return FindResult{true, slot.numberPlusOne - 1};
  if (length % kRecordSize != 0) {
    platform::Fail(EIO, "the user register is not a whole number of records", kRegisterName);
  }
  return FindResult{false, static_cast<std::int32_t>(length / kRecordSize)};
}

// Opens the register into `index` when it is not open yet and indexes it:
// false, with the index empty, while no register exists for the system.
bool OpenIndexed(RegisterIndex& index) {
  if (index.file.IsOpen()) return true;
  DropIndex(index);
  if (!index.file.OpenIfExists(kRegisterName)) return false;
  Build(index, index.file, index.file.Length());
  return true;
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

// The record WriteUser writes for `callsign`, but for its first date.
UserRecord RecordToWrite(const std::string& callsign, const UserValues& values,
                         const std::string& today) {
  UserRecord record;
  record.callsign = callsign;
  record.vacationCount = values.vacationCount;
  record.fileServerCount = values.fileServerCount;
  record.lastDate = today;
  if (values.invoiceOn) SetBit(record.attributes, kInvoiceBit);
  if (values.excludedUser) SetBit(record.attributes, kExcludedBit);
  return record;
}

}  // namespace

void WriteUser(const std::string& callsign, const UserValues& values,
               const RegisterSettings& settings) {
  const std::string today = TodayText();
  UserRecord record = RecordToWrite(callsign, values, today);
  platform::RecordFile file;
  std::int32_t number = 0;
  if (file.OpenIfExists(kRegisterName)) {
    number = FindUser(file, callsign).recordNumber;
    record.firstDate =
        values.firstDate == settings.notServedMarker ? today : values.firstDate.str();
  } else {
    if (const int err = file.Create(kRegisterName)) {
      platform::Fail(err, "cannot create the user register", kRegisterName);
    }
    record.firstDate = today;
  }
  file.WriteAt(static_cast<std::uint64_t>(number) * kRecordSize, EncodeRecord(record));
  file.Close();
}

FindResult FindUser(RegisterIndex& index, platform::RecordFile& file, const std::string& callsign) {
  const std::uint64_t length = file.Length();
  if (!index.built || index.length != length) Build(index, file, length);
  return Lookup(index, length, callsign);
}

UserValues ReadUser(RegisterIndex& index, const std::string& callsign,
                    const RegisterSettings& settings) {
  if (!OpenIndexed(index)) return Defaults(settings);
  const FindResult found = Lookup(index, index.length, callsign);
  if (!found.found) return Defaults(settings);
  std::string bytes;
  index.file.ReadAt(static_cast<std::uint64_t>(found.recordNumber) * kRecordSize, kRecordSize,
                    bytes);
  if (bytes.size() != kRecordSize) {
    platform::Fail(EIO, "the user register shrank while read", kRegisterName);
  }
  return ValuesOf(DecodeBytes(bytes.data()));
}

void WriteUser(RegisterIndex& index, const std::string& callsign, const UserValues& values,
               const RegisterSettings& settings) {
  const std::string today = TodayText();
  UserRecord record = RecordToWrite(callsign, values, today);
  FindResult found;
  if (OpenIndexed(index)) {
    found = Lookup(index, index.length, callsign);
    record.firstDate =
        values.firstDate == settings.notServedMarker ? today : values.firstDate.str();
  } else {
    if (const int err = index.file.Create(kRegisterName)) {
      platform::Fail(err, "cannot create the user register", kRegisterName);
    }
    // A new, empty register: this record is its first.
    Reserve(index, 1);
    index.built = true;
    record.firstDate = today;
  }
  const std::uint64_t offset = static_cast<std::uint64_t>(found.recordNumber) * kRecordSize;
  index.file.WriteAt(offset, EncodeRecord(record), index.length);
  if (found.found) return;  // a record overwritten keeps its key
  Insert(index, KeyOfCallsign(callsign), found.recordNumber);
  index.length += kRecordSize;
}

void DropIndex(RegisterIndex& index) {
  index.file.Close();
  index.built = false;
  index.length = 0;
  index.used = 0;
  index.slots.reset();
  index.capacity = 0;
}

void FreeIndexSlots::operator()(RegisterIndexSlot* slots) const {
  std::free(slots);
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
