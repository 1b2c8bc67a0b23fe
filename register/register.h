// The user register USER.SV: 26-byte records, back to back, no header.
//
// Record layout (integers little-endian):
//   0  callsign length (0..6)    1  callsign, 6 positions
//   7  vacationCount (int16)     9  fileServerCount (int16)
//  11  firstDate length         12  firstDate, 6 positions
//  18  lastDate length          19  lastDate, 6 positions
//  25  attributes: bit 0 invoice on, bit 1 excluded
// Positions after a text's length are written as 0 bytes and ignored when
// read.
//
// The plain operations open the file, do their work and close it: nothing
// is cached, since the register editor may change the file between runs.
// A run of the server goes through a RegisterIndex instead (below). The
// file is scanned in large blocks. Failures of the file (an incomplete last
// record included, read as a failure once the scan reaches it) end the run.
#ifndef KRV_REGISTER_REGISTER_H_
#define KRV_REGISTER_REGISTER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "support/fixed_names.h"
#include "support/support.h"

constexpr std::size_t kRecordSize = 26;

struct UserRecord {
  BoundedText<6> callsign;
  Int16 vacationCount = 0;
  Int16 fileServerCount = 0;
  BoundedText<6> firstDate;
  BoundedText<6> lastDate;
  std::uint8_t attributes = 0;
};

std::string EncodeRecord(const UserRecord& record);
// `bytes` holds exactly kRecordSize bytes. Length bytes above 6 are read as 6.
UserRecord DecodeRecord(const std::string& bytes);

bool BitIsSet(std::uint8_t value, int bit);
void SetBit(std::uint8_t& value, int bit);

// The two settings in which the server and the register editor differ.
struct RegisterSettings {
  std::string notServedMarker;  // "At First" / " First"
  bool defaultInvoice = false;  // invoice of a callsign without record
};

// The six user values of one callsign.
struct UserValues {
  Int16 vacationCount = 0;
  Int16 fileServerCount = 0;
  Text firstDate;
  Text lastDate;
  bool invoiceOn = false;
  bool excludedUser = false;
};

struct FindResult {
  bool found = false;
  std::int32_t recordNumber = 0;  // the match, or the record count
};

// Scans the open register from its first record for `callsign` cut to 6.
FindResult FindUser(platform::RecordFile& file, const std::string& callsign);

UserValues ReadUser(const std::string& callsign, const RegisterSettings& settings);

// Writes the entry of `callsign` over its record, or as a new last record.
// The last date written is today, whatever `values.lastDate` holds; the
// first date is today as well when the register is new or `values.firstDate`
// is the not-served marker.
void WriteUser(const std::string& callsign, const UserValues& values,
               const RegisterSettings& settings);

// The register indexed for one run of the server: the first operation
// through it opens USER.SV, keeps it open and reads it once, mapping each
// callsign key to its first record, as the linear search would find it;
// the writes made through it keep the map in step. Sound only while nothing
// else writes the register during the run: the station lock keeps other
// programs out, and the server drops the index itself after anything of its
// own that may write files. That is also why the register stays open for
// the run, against the rule that every operation opens and closes its file:
// no other writer can replace or change it behind the open descriptor.
// While the register is missing or unusable, each operation tests it anew
// (and fails) exactly as without the index.
//
// Memory: a table of 12-byte slots, one and a half per record when built
// and never more than three quarters in use: 18 MiB at 1,000,000 records.
struct RegisterIndexSlot {
  std::uint32_t keyLow = 0;
  std::uint32_t keyHigh = 0;
  std::int32_t numberPlusOne = 0;  // 0: the slot is empty
};

// The table's memory comes zeroed from the allocator (an empty slot is all
// zero bytes), so that a large table's pages are first touched, and zeroed
// by the system, where the build fills them, not in a pass of their own.
struct FreeIndexSlots {
  void operator()(RegisterIndexSlot* slots) const;
};

struct RegisterIndex {
  bool built = false;
  std::uint64_t length = 0;  // of the USER.SV that the index describes
  std::size_t used = 0;      // distinct keys
  // Open addressing, linear probing: `capacity` slots.
  std::unique_ptr<RegisterIndexSlot[], FreeIndexSlots> slots;
  std::size_t capacity = 0;
  // USER.SV, open from the first operation that found or made it to the
  // drop of the index.
  platform::RecordFile file;
};

// As ReadUser and WriteUser, through `index`: the same results, the same
// file and the same failures, without a scan of the register per call.
UserValues ReadUser(RegisterIndex& index, const std::string& callsign,
                    const RegisterSettings& settings);
void WriteUser(RegisterIndex& index, const std::string& callsign, const UserValues& values,
               const RegisterSettings& settings);
// As FindUser on the open register `file`, through `index`: the index is
// built from `file` when it is not built yet or describes another length.
FindResult FindUser(RegisterIndex& index, platform::RecordFile& file, const std::string& callsign);
// Frees the index and closes the register it holds open; the next
// operation through it opens and reads the register again.
void DropIndex(RegisterIndex& index);

// The callsign a record's bytes hold (kRecordSize of them), as a find
// compares it.
std::string RecordCallsign(std::string_view bytes);

// Reads the whole records of the open file in order, in large blocks, and
// calls `visit` with each record's number and contents until it returns
// false. Reaching an incomplete record ends the run as a read failure.
void ForEachRecord(platform::RecordFile& file,
                   const std::function<bool(std::int32_t, const UserRecord&)>& visit);

// As ForEachRecord, with each record's 26 bytes as they stand in the file
// (for copies that must keep records byte for byte).
void ForEachRawRecord(platform::RecordFile& file,
                      const std::function<bool(std::int32_t, std::string_view)>& visit);

// How a line of a register display ends: the server shows the attributes
// as letters ("I" or "E", then "X" when excluded), the editor as YES/NO
// columns, and the editor's view of one entry has no total.
enum class AttributeColumns { kLetters, kYesNo };
struct DisplayStyle {
  bool showTotal = true;  // the two counts added, after them
  AttributeColumns attributes = AttributeColumns::kLetters;
};

// One line of a display: the callsign, the two dates, the two counts, and
// the columns `style` asks for.
std::string DisplayLine(const std::string& callsign, const UserValues& values,
                        const DisplayStyle& style);

// One DisplayLine per record of the existing register, in file order, on
// the console; a failure of the file ends the run.
void ShowRecords(const DisplayStyle& style);

// The server's display mode ("-L"): the register on the console, always.
void ShowUserRegister();

#endif  // KRV_REGISTER_REGISTER_H_
