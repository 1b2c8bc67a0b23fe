// The register's hash index; see register_index.h.
#include "register/register_index.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/run_end.h"
#include "platform/table_memory.h"
#include "support/fixed_names.h"

namespace krv {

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

// The slot of a table of `capacity` slots where the search for a key of
// hash `h` starts: a multiply-shift of the hash, so the table can be sized
// to the register rather than to a power of two.
std::size_t SlotOfHash(std::uint32_t h, std::size_t capacity) {
  return static_cast<std::size_t>((static_cast<std::uint64_t>(h) * capacity) >> 32);
}

// The number Place is given for an expected key that no record holds.
constexpr std::int32_t kAbsentNumber = -2;
constexpr std::int32_t kExpectedAbsent = kAbsentNumber + 1;

// A build enters the expected keys alone while they are at most this share
// of the register's records: beyond it, most records are wanted anyway.
constexpr std::uint64_t kExpectedShare = 4;

std::uint64_t KeyOfSlot(const RegisterIndexSlot& entry) {
  return entry.keyLow | (static_cast<std::uint64_t>(entry.keyHigh) << 32);
}

}  // namespace

IndexSlots::IndexSlots(std::size_t count)
    : slots_(static_cast<RegisterIndexSlot*>(
          platform::AllocateTable(std::max<std::size_t>(1, count) * sizeof(RegisterIndexSlot)))),
      count_(count) {
  if (slots_ == nullptr) platform::OutOfMemory();
}

IndexSlots::IndexSlots(IndexSlots&& other) noexcept
    : slots_(std::exchange(other.slots_, nullptr)), count_(std::exchange(other.count_, 0)) {}

IndexSlots& IndexSlots::operator=(IndexSlots&& other) noexcept {
  if (this != &other) {
    IndexSlots gone(std::move(*this));
    slots_ = std::exchange(other.slots_, nullptr);
    count_ = std::exchange(other.count_, 0);
  }
  return *this;
}

IndexSlots::~IndexSlots() {
  platform::FreeTable(slots_, std::max<std::size_t>(1, count_) * sizeof(RegisterIndexSlot));
}

void RegisterIndex::KeyHash() {
  if (keyed_) return;
  hash_ = RandomCallsignHash();
  keyed_ = true;
}

std::size_t RegisterIndex::SlotOf(std::uint64_t key) const {
  return SlotOfHash(hash_.Of(key), capacity_);
}

// The slot holding `key`, or the empty slot where it would go.
std::size_t RegisterIndex::Probe(std::uint64_t key) const {
  const std::size_t capacity = capacity_;
  std::size_t slot = SlotOf(key);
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
  KeyHash();
  IndexSlots old(capacity);
  std::swap(old, slots_);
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
  if (slots_[slot].numberPlusOne > 0) return;
  if (slots_[slot].numberPlusOne == 0) ++used_;
  Place(slot, key, number);
}

// Indexes the whole records of the open register, `length` bytes long:
// those of the expected keys alone while they are few enough, else all.
// Bytes after the last whole record are not read here: the search that
// would reach them fails instead, as the linear search does.
void RegisterIndex::Build(platform::RecordFile& file, std::uint64_t length) {
  built_ = false;
  used_ = 0;
  slots_ = IndexSlots();
  capacity_ = 0;
  readAtBuild_.clear();
  const std::uint64_t whole = length / kRecordSize;
  partial_ = !expected_.empty() && expected_.size() <= whole / kExpectedShare;
  if (partial_) {
    Reserve(expected_.size());
    for (const std::uint64_t key : expected_) Insert(key, kAbsentNumber);
    EnterExpectedRecords(file, whole);
  } else {
    Reserve(static_cast<std::size_t>(whole));
    EnterRecords(file, whole);
  }
  length_ = length;
  built_ = true;
}

// Enters the first `records` records in file order, each whose key the
// table does not hold yet, so the first record of a key wins.
//
// The table is far larger than the caches and each record lands on a slot
// anywhere in it, so each insert would wait for memory: the slot of the
// record kPrefetchAhead places further on is asked for in advance, and the
// waits overlap.
void RegisterIndex::EnterRecords(platform::RecordFile& file, std::uint64_t records) {
  constexpr std::uint64_t kPrefetchAhead = 16;
  Reserve(used_ + static_cast<std::size_t>(records));
  const std::size_t capacity = capacity_;
  std::string block;
  std::vector<std::uint64_t> keys(kBuildBlockRecords);
  std::vector<std::size_t> slotOf(kBuildBlockRecords);
  ScanBlocks(
      file, records * kRecordSize, block,
      [&](std::uint64_t first, std::uint64_t count, const char* bytes) {
        for (std::uint64_t i = 0; i < count; ++i) {
          keys[i] = KeyOf(bytes + i * kRecordSize);
          slotOf[i] = SlotOfHash(hash_.Of(keys[i]), capacity);
        }
        for (std::uint64_t i = 0; i < count; ++i) {
          if (i + kPrefetchAhead < count)
            __builtin_prefetch(&slots_[slotOf[i + kPrefetchAhead]], 1);
          std::size_t slot = slotOf[i];
          while (slots_[slot].numberPlusOne != 0 && !HoldsKey(slots_[slot], keys[i])) {
            if (++slot == capacity) slot = 0;
          }
          if (slots_[slot].numberPlusOne != 0) continue;  // an earlier record has the key
          Place(slot, keys[i], static_cast<std::int32_t>(first + i));
          ++used_;
        }
        return false;
      },
      kBuildBlockRecords);
}

// Gives each expected key of the table the first of the `records` records
// that holds it. Most records hold none of them: a bit per value of a
// cheap hash, set for the expected keys, turns those away before the
// table's hash is worked out. (A record that gets past it only costs the
// table's search, so the filter needs no key of its own.)
void RegisterIndex::EnterExpectedRecords(platform::RecordFile& file, std::uint64_t records) {
  int bits = 16;  // at least 16 filter bits a key, from 8 KiB to 1 MiB
  while (bits < 23 && (std::uint64_t{1} << bits) < 16 * expected_.size()) ++bits;
  const int shift = 64 - bits;
  auto filterBit = [shift](std::uint64_t key) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift);
  };
  std::vector<std::uint64_t> filter((std::size_t{1} << bits) / 64);
  for (const std::uint64_t key : expected_) {
    const std::size_t bit = filterBit(key);
    filter[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
  const std::size_t capacity = capacity_;
  std::string block;
  ScanBlocks(
      file, records * kRecordSize, block,
      [&](std::uint64_t first, std::uint64_t count, const char* bytes) {
        for (std::uint64_t i = 0; i < count; ++i) {
          const std::uint64_t key = KeyOf(bytes + i * kRecordSize);
          const std::size_t bit = filterBit(key);
          if ((filter[bit / 64] >> (bit % 64) & 1) == 0) continue;
          std::size_t slot = SlotOfHash(hash_.Of(key), capacity);
          while (slots_[slot].numberPlusOne != 0 && !HoldsKey(slots_[slot], key)) {
            if (++slot == capacity) slot = 0;
          }
          if (slots_[slot].numberPlusOne == kExpectedAbsent) {
            const auto number = static_cast<std::int32_t>(first + i);
            Place(slot, key, number);
            std::memcpy(readAtBuild_[number].data(), bytes + i * kRecordSize, kRecordSize);
          }
        }
        return false;
      },
      kBuildBlockRecords);
}

// Makes the table answer for `key`: when it holds the expected keys alone
// and `key` is not one of them, every record of `file` is entered first.
// Records the run has only staged are in the table already.
void RegisterIndex::Cover(platform::RecordFile& file, std::uint64_t key) {
  if (!partial_ || slots_[Probe(key)].numberPlusOne != 0) return;
  partial_ = false;
  EnterRecords(file, file.Length() / kRecordSize);
}

// The number of the first record of `callsign`, found through the built
// index of a register `length` bytes long, or the record count.
FindResult RegisterIndex::LookupIn(platform::RecordFile& file, std::uint64_t length,
                                   const std::string& callsign) {
  const std::uint64_t key = KeyOfCallsign(callsign);
  Cover(file, key);
  const RegisterIndexSlot& slot = slots_[Probe(key)];
  if (slot.numberPlusOne > 0) return FindResult{true, slot.numberPlusOne - 1};
  if (length % kRecordSize != 0) {
    platform::Fail(EIO, "the user register is not a whole number of records", kRegisterName);
  }
  return FindResult{false, static_cast<std::int32_t>(length / kRecordSize)};
}

FindResult RegisterIndex::Lookup(const std::string& callsign) {
  return LookupIn(file_, length_, callsign);
}

void RegisterIndex::Expect(const std::vector<std::string>& callsigns) {
  expected_.clear();
  for (const std::string& callsign : callsigns) expected_.push_back(KeyOfCallsign(callsign));
  std::sort(expected_.begin(), expected_.end());
  expected_.erase(std::unique(expected_.begin(), expected_.end()), expected_.end());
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
    platform::Fail(err, RegisterCreateFailure(), kRegisterName);
  }
  // A new, empty register: the next record written is its first.
  partial_ = false;
  Reserve(1);
  built_ = true;
}

UserRecord RegisterIndex::ReadRecord(std::int32_t number, const RecordStage* stage) {
  std::string bytes;
  const std::uint64_t offset = static_cast<std::uint64_t>(number) * kRecordSize;
  if (stage == nullptr || !stage->Covers(offset, kRecordSize, bytes)) {
    const auto read = readAtBuild_.find(number);
    if (read != readAtBuild_.end()) {
      bytes.assign(read->second.data(), kRecordSize);
    } else {
      file_.ReadAt(offset, kRecordSize, bytes);
    }
    if (stage != nullptr) stage->LayOver(offset, kRecordSize, bytes);
  }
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
  if (found.found) {  // a record overwritten keeps its key
    readAtBuild_.erase(found.recordNumber);
    return;
  }
  const std::uint64_t key = KeyOfCallsign(callsign);
  Cover(file_, key);
  Insert(key, found.recordNumber);
  length_ += kRecordSize;
}

FindResult RegisterIndex::Find(platform::RecordFile& file, const std::string& callsign) {
  const std::uint64_t length = file.Length();
  if (!built_ || length_ != length) Build(file, length);
  return LookupIn(file, length, callsign);
}

void RegisterIndex::Drop() {
  file_.Close();
  built_ = false;
  length_ = 0;
  used_ = 0;
  slots_ = IndexSlots();
  capacity_ = 0;
  partial_ = false;
  readAtBuild_.clear();
}

}  // namespace krv
