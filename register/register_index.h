// The register indexed for one run of the server: a hash table from each
// callsign key to its first record, as the linear search would find it.
//
// The first operation through the index opens USER.SV, keeps it open and
// reads it once; the writes made through it keep the table in step. Sound
// only while nothing else writes the register during the run: the station
// lock keeps other programs out, and the server drops the index itself
// after anything of its own that may write files. That is also why the
// register stays open for the run, against the rule that every operation
// opens and closes its file: no other writer can replace or change it
// behind the open descriptor. While the register is missing or unusable,
// each operation tests it anew (and fails) exactly as without the index.
//
// The table's hash is keyed for each index (callsign_hash.h): a register
// made of crafted callsigns costs what a random one of its size does.
//
// A run that knows the callsigns it will look up (the senders of its input)
// may say so first (Expect): while they are few against the register, the
// build enters only their records, in a small table, and the first
// operation on any other callsign enters every record before it answers.
// Either way each answer is the linear search's.
//
// Memory: a table of 12-byte slots, one and a half per record (or per
// expected key) when built and never more than three quarters in use:
// 18 MiB for all of 1,000,000 records, in huge pages where the system gives
// them (platform/table_memory.h).
#ifndef KRV_REGISTER_REGISTER_INDEX_H_
#define KRV_REGISTER_REGISTER_INDEX_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/record_file.h"
#include "register/callsign_hash.h"
#include "register/record_layout.h"
#include "register/record_scan.h"

namespace krv {

// Where the register's writes of a run go instead of the file: they are
// kept until the run commits them, and the reads through the index see
// them laid over the file's bytes. Without one (nullptr) the index writes
// the file directly.
class RecordStage {
 public:
  virtual ~RecordStage() = default;
  virtual void Stage(std::uint64_t offset, const std::string& bytes) = 0;
  // `bytes`, read from `offset` (fewer at the file's end), with the staged
  // writes of the `size` bytes from there laid over.
  virtual void LayOver(std::uint64_t offset, std::size_t size, std::string& bytes) const = 0;
  // True when the staged writes alone give the `size` bytes from `offset`
  // (then in `bytes`), as the read and LayOver would: a record the run has
  // written already needs no read of the file.
  virtual bool Covers(std::uint64_t /*offset*/, std::size_t /*size*/,
                      std::string& /*bytes*/) const {
    return false;
  }
};

struct RegisterIndexSlot {
  std::uint32_t keyLow = 0;
  std::uint32_t keyHigh = 0;
  // 0: the slot is empty; -1: an expected key that no record holds.
  std::int32_t numberPlusOne = 0;
};

// Slots in memory of their own (platform/table_memory.h), zeroed when
// given (an empty slot is all zero bytes), so that a large table's pages
// are first touched, and zeroed by the system, where the build fills them,
// not in a pass of their own. Owns its memory; move-only.
class IndexSlots {
 public:
  IndexSlots() = default;
  // `count` zeroed slots; running out of memory ends the run.
  explicit IndexSlots(std::size_t count);
  IndexSlots(IndexSlots&& other) noexcept;
  IndexSlots& operator=(IndexSlots&& other) noexcept;
  IndexSlots(const IndexSlots&) = delete;
  IndexSlots& operator=(const IndexSlots&) = delete;
  ~IndexSlots();

  RegisterIndexSlot& operator[](std::size_t i) { return slots_[i]; }
  const RegisterIndexSlot& operator[](std::size_t i) const { return slots_[i]; }
  std::size_t size() const { return count_; }

 private:
  RegisterIndexSlot* slots_ = nullptr;
  std::size_t count_ = 0;
};

class RegisterIndex {
 public:
  // The hash is keyed from the system's random source at the first build.
  RegisterIndex() = default;
  // With the hash given: for tests that need to know where keys land.
  explicit RegisterIndex(const CallsignHash& hash) : hash_(hash), keyed_(true) {}

  // The callsigns that the operations will mostly be on, for the builds
  // from now on (the current table stays as it is). Empty: every record.
  void Expect(const std::vector<std::string>& callsigns);

  // Opens USER.SV into the index when it is not open yet and indexes it:
  // false, with the index empty, while no register exists for the system.
  bool OpenRegister();
  // Creates USER.SV as a new, empty register, held open and indexed; a
  // failure ends the run. Only while OpenRegister gives false.
  void CreateRegister();
  // Whether the index holds the register open.
  bool IsOpen() const { return file_.IsOpen(); }

  // The first record of `callsign` in the open register, or the record
  // count. An incomplete last record fails a search that would reach it.
  FindResult Lookup(const std::string& callsign);
  // Record `number` of the open register; a register that no longer holds
  // it ends the run as a read failure.
  UserRecord ReadRecord(std::int32_t number, const RecordStage* stage = nullptr);
  // Writes `bytes` for `callsign` where `found` says (a Lookup of it): over
  // the record found, or as the new last record, which the index then maps.
  // With a stage the bytes are staged there instead.
  void WriteRecord(const std::string& callsign, const FindResult& found, const std::string& bytes,
                   RecordStage* stage = nullptr);

  // As FindUser on the open register `file`: the index is built from
  // `file` when it is not built yet or describes another length.
  FindResult Find(platform::RecordFile& file, const std::string& callsign);

  // Frees the index and closes the register it holds open; the next
  // operation through it opens and reads the register again.
  void Drop();

 private:
  std::size_t Probe(std::uint64_t key) const;
  bool Full(std::size_t keys) const;
  void Place(std::size_t slot, std::uint64_t key, std::int32_t number);
  void Reserve(std::size_t keys);
  void Insert(std::uint64_t key, std::int32_t number);
  void Build(platform::RecordFile& file, std::uint64_t length);
  void EnterRecords(platform::RecordFile& file, std::uint64_t records);
  void EnterExpectedRecords(platform::RecordFile& file, std::uint64_t records);
  void Cover(platform::RecordFile& file, std::uint64_t key);
  FindResult LookupIn(platform::RecordFile& file, std::uint64_t length,
                      const std::string& callsign);

  bool built_ = false;
  std::uint64_t length_ = 0;  // of the USER.SV that the index describes
  std::size_t used_ = 0;      // distinct keys
  std::size_t SlotOf(std::uint64_t key) const;
  void KeyHash();

  // Open addressing, linear probing: `capacity_` slots.
  IndexSlots slots_;
  std::size_t capacity_ = 0;
  CallsignHash hash_;
  bool keyed_ = false;                   // hash_ holds its tables
  std::vector<std::uint64_t> expected_;  // keys, sorted, each once
  // The table holds the records of the expected keys only.
  bool partial_ = false;
  // The bytes of the expected keys' records as the build read them, until
  // written: their first ReadRecord needs no read of the file.
  std::unordered_map<std::int32_t, std::array<char, kRecordSize>> readAtBuild_;
  // USER.SV, open from the first operation that found or made it to the
  // drop of the index.
  platform::RecordFile file_;
};

}  // namespace krv

#endif  // KRV_REGISTER_REGISTER_INDEX_H_
