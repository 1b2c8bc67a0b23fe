// Scanning the register's records in file order; see record_scan.h.
#include "register/record_scan.h"

#include <algorithm>
#include <cerrno>

#include "platform/file_info.h"
#include "platform/run_end.h"
#include "register/callsign_key.h"
#include "support/fixed_names.h"

namespace krv {

// The register's name is inspected after the attempt to create it has failed, so what stands there
// at that moment picks the text. The error code itself is passed to Fail separately by the
// callers.
const char* RegisterCreateFailure() {
  return platform::Inspect(kRegisterName).kind == platform::EntryKind::kMissing
             ? "cannot create the user register"
             : "cannot write the user register";
}

bool ScanBlocks(platform::RecordFile& file, std::uint64_t length, std::string& block,
                const BlockScan& scan, std::uint64_t blockRecords) {
  // Rounded down to whole records: 60 bytes give 2 records, and the 8 bytes left over are dealt
  // with after the loop.
  const std::uint64_t whole = length / kRecordSize;
  for (std::uint64_t first = 0; first < whole; first += blockRecords) {
    // The last block may be short: 3000 records at 2520 a block are read as 2520 and then 480.
    const std::uint64_t count = std::min(blockRecords, whole - first);
    file.ReadAt(first * kRecordSize, count * kRecordSize, block);
    // Fewer bytes than the length promised: the file shrank under us.
    if (block.size() != count * kRecordSize)
      platform::Fail(EIO, "the user register shrank while read", kRegisterName);
    if (scan(first, count, block.data())) return true;
  }
  // Tested only when no scan stopped early, so a match in front of an incomplete last record is
  // still returned and only a search that runs to the end fails.
  if (length % kRecordSize != 0)
    platform::Fail(EIO, "the user register is not a whole number of records", kRegisterName);
  return false;
}

void ForEachRawRecord(platform::RecordFile& file,
                      const std::function<bool(std::int32_t, std::string_view)>& visit) {
  std::string block;
  ScanBlocks(file, file.Length(), block,
             [&](std::uint64_t first, std::uint64_t count, const char* bytes) {
               for (std::uint64_t i = 0; i < count; ++i) {
                 const std::string_view record(bytes + i * kRecordSize, kRecordSize);
                 // The two callbacks have opposite senses: `visit` returns false to stop, while a
                 // block scan returns true to stop.
                 if (!visit(static_cast<std::int32_t>(first + i), record)) return true;
               }
               return false;
             });
}

void ForEachRecord(platform::RecordFile& file,
                   const std::function<bool(std::int32_t, const UserRecord&)>& visit) {
  ForEachRawRecord(file, [&](std::int32_t number, std::string_view bytes) {
    return visit(number, DecodeRecordAt(bytes.data()));
  });
}

RecordMatch FindRecord(platform::RecordFile& file, const std::string& callsign,
                       std::string& block) {
  const CallsignKey key(callsign);
  // Taken once, so that the record count given for a miss and the range scanned come from the same
  // length.
  const std::uint64_t length = file.Length();
  RecordMatch match;
  // Set for a miss in advance: a 78-byte register gives 3, the number a new last record would
  // take.
  match.result.recordNumber = static_cast<std::int32_t>(length / kRecordSize);
  ScanBlocks(file, length, block, [&](std::uint64_t first, std::uint64_t count, const char* bytes) {
    for (std::uint64_t i = 0; i < count; ++i) {
      while (i + 4 <= count && !key.AnyOfFour(bytes + i * kRecordSize)) i += 4;
      // The skip by fours can land exactly on `count`, where there is no record left to test.
      // Otherwise up to three last records, or a group with a candidate, are tested one at a time,
      // and after a record that fails the skip resumes from the next one.
      if (i == count) break;
      const char* record = bytes + i * kRecordSize;
      if (!key.Matches(record)) continue;
      match.result.found = true;
      match.result.recordNumber = static_cast<std::int32_t>(first + i);
      // Points into `block`; returning true ends the scan before another read could replace those
      // bytes.
      match.bytes = record;
      return true;
    }
    return false;
  });
  return match;
}

FindResult FindUser(platform::RecordFile& file, const std::string& callsign) {
  std::string block;
  // Only the result is passed on, since the match's `bytes` would point into a buffer that ends
  // with this call.
  return FindRecord(file, callsign, block).result;
}

}  // namespace krv
