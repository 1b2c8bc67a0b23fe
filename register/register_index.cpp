// The register's hash index; see register_index.h.
#include "register/register_index.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/run_end.h"
#include "support/fixed_names.h"

namespace {

// Records per read when the index is built: 256 KiB, fewer calls for the
// whole register while the block still stays in the cache as it is worked.
constexpr std::uint64_t kBuildBlockRecords = 10080;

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

// Room for `keys` keys and half as many again: a register built once and
// then grown by a run's new callsigns stays within three quarters in use,
// so the table is seldom copied.
std::size_t CapacityFor(std::size_t keys) {
  return std::max<std::size_t>(16, keys + keys / 2 + 1);
}

// The part of the table where the search for `key` starts: the top bits of
// the same mixed key that SlotOf scales, so the parts are consecutive runs
// of slots in their order.
constexpr int kPartBits = 8;
constexpr std::size_t kParts = std::size_t{1} << kPartBits;

std::size_t PartOf(std::uint64_t key) {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - kPartBits));
}

std::uint64_t KeyOfSlot(const RegisterIndexSlot& entry) {
  return entry.keyLow | (static_cast<std::uint64_t>(entry.keyHigh) << 32);
}

}  // namespace

// The slot holding `key`, or the empty slot where it would go.
std::size_t RegisterIndex::Probe(std::uint64_t key) const {
  const std::size_t capacity = capacity_;
  std::size_t slot = SlotOf(key, capacity);
  while (slots_[slot].numberPlusOne != 0 && !HoldsKey(slots_[slot], key)) {
    if (++slot == capacity) slot = 0;
  }
  return slot;
}

bool RegisterIndex::Full(std::size_t keys) const {
  return capacity_ / 4 * 3 < keys;
}

void RegisterIndex::Place(std::size_t slot, std::uint64_t key, std::int32_t number) {
  slots_[slot] = RegisterIndexSlot{static_cast<std::uint32_t>(key),
                                   static_cast<std::uint32_t>(key >> 32), number + 1};
}

void RegisterIndex::Reserve(std::size_t keys) {
  if (capacity_ != 0 && !Full(keys)) return;
  const std::size_t oldCapacity = capacity_;
  const std::size_t capacity = CapacityFor(std::max(keys, oldCapacity));
  std::unique_ptr<RegisterIndexSlot[], FreeIndexSlots> old(
      static_cast<RegisterIndexSlot*>(std::calloc(capacity, sizeof(RegisterIndexSlot))));
  if (!old) platform::OutOfMemory();
  old.swap(slots_);
  capacity_ = capacity;
  for (std::size_t i = 0; i < oldCapacity; ++i) {
    const RegisterIndexSlot& entry = old[i];
    if (entry.numberPlusOne == 0) continue;
    const std::uint64_t key = KeyOfSlot(entry);
    Place(Probe(key), key, entry.numberPlusOne - 1);
  }
}

// Enters `number` for `key` unless an earlier record has the key: the
// first record wins, as in the linear search.
void RegisterIndex::Insert(std::uint64_t key, std::int32_t number) {
  if (Full(used_ + 1)) Reserve(used_ + 1);
  const std::size_t slot = Probe(key);
  if (slots_[slot].numberPlusOne != 0) return;
  Place(slot, key, number);
  ++used_;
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
void RegisterIndex::Build(platform::RecordFile& file, std::uint64_t length) {
  built_ = false;
  used_ = 0;
  slots_.reset();
  capacity_ = 0;
  const std::uint64_t whole = length / kRecordSize;
  Reserve(static_cast<std::size_t>(whole));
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
  const std::size_t capacity = capacity_;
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
      *static_cast<volatile std::int32_t*>(&slots_[touched].numberPlusOne) = 0;
    }
    for (std::size_t e = ends[part]; e < ends[part + 1]; ++e) {
      const RegisterIndexSlot& entry = sorted[e];
      const std::uint64_t key = KeyOfSlot(entry);
      const std::size_t slot = Probe(key);
      if (slots_[slot].numberPlusOne != 0) continue;  // an earlier record has the key
      slots_[slot] = entry;
      touched = std::max(touched, slot + 1);
      ++used_;
    }
  }
  length_ = length;
  built_ = true;
}

// The number of the first record of `callsign`, found through the built
// index of a register `length` bytes long, or the record count.
FindResult RegisterIndex::LookupIn(std::uint64_t length, const std::string& callsign) const {
  const RegisterIndexSlot& slot = slots_[Probe(KeyOfCallsign(callsign))];
  if (slot.numberPlusOne != 0) return FindResult{true, slot.numberPlusOne - 1};
  if (length % kRecordSize != 0) {
    platform::Fail(EIO, "the user register is not a whole number of records", kRegisterName);
  }
  return FindResult{false, static_cast<std::int32_t>(length / kRecordSize)};
}

FindResult RegisterIndex::Lookup(const std::string& callsign) const {
  return LookupIn(length_, callsign);
}

bool RegisterIndex::OpenRegister() {
  if (file_.IsOpen()) return true;
  Drop();
  if (!file_.OpenIfExists(kRegisterName)) return false;
  Build(file_, file_.Length());
  return true;
}

void RegisterIndex::CreateRegister() {
  if (const int err = file_.Create(kRegisterName)) {
    platform::Fail(err, "cannot create the user register", kRegisterName);
  }
  // A new, empty register: the next record written is its first.
  Reserve(1);
  built_ = true;
}

UserRecord RegisterIndex::ReadRecord(std::int32_t number, const RecordStage* stage) {
  std::string bytes;
  const std::uint64_t offset = static_cast<std::uint64_t>(number) * kRecordSize;
  file_.ReadAt(offset, kRecordSize, bytes);
  if (stage != nullptr) stage->LayOver(offset, kRecordSize, bytes);
  if (bytes.size() != kRecordSize) {
    platform::Fail(EIO, "the user register shrank while read", kRegisterName);
  }
  return DecodeRecordAt(bytes.data());
}

void RegisterIndex::WriteRecord(const std::string& callsign, const FindResult& found,
                                const std::string& bytes, RecordStage* stage) {
  const std::uint64_t offset = static_cast<std::uint64_t>(found.recordNumber) * kRecordSize;
  if (stage != nullptr) {
    stage->Stage(offset, bytes);
  } else {
    file_.WriteAt(offset, bytes, length_);
  }
  if (found.found) return;  // a record overwritten keeps its key
  Insert(KeyOfCallsign(callsign), found.recordNumber);
  length_ += kRecordSize;
}

FindResult RegisterIndex::Find(platform::RecordFile& file, const std::string& callsign) {
  const std::uint64_t length = file.Length();
  if (!built_ || length_ != length) Build(file, length);
  return LookupIn(length, callsign);
}

void RegisterIndex::Drop() {
  file_.Close();
  built_ = false;
  length_ = 0;
  used_ = 0;
  slots_.reset();
  capacity_ = 0;
}

void FreeIndexSlots::operator()(RegisterIndexSlot* slots) const {
  std::free(slots);
}
