// The register's records in file order: read in large blocks, visited one
// by one, and searched for a callsign as the first record that holds it.
//
// Every scan reads the whole records of an open register. Bytes after the
// last whole record (an incomplete record) are a read failure that ends the
// run once a scan reaches them.
#ifndef KRV_REGISTER_RECORD_SCAN_H_
#define KRV_REGISTER_RECORD_SCAN_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/record_file.h"
#include "register/user_record.h"

namespace krv {

// Records per read: 65,520 bytes, the largest whole number of records in
// 64 KiB; one buffer, reused for the whole scan.
constexpr std::uint64_t kBlockRecords = 2520;

// Called with each block's first record number, record count and bytes;
// true stops the scan.
using BlockScan = std::function<bool(std::uint64_t first, std::uint64_t count, const char* bytes)>;

// Reads the whole records of the open file, `length` bytes long, block by
// block from the first into `block`, and calls `scan` with each block until
// it returns true. Returns whether a scan stopped early.
bool ScanBlocks(platform::RecordFile& file, std::uint64_t length, std::string& block,
                const BlockScan& scan, std::uint64_t blockRecords = kBlockRecords);

// Calls `visit` with each record's number and contents until it returns
// false.
void ForEachRecord(platform::RecordFile& file,
                   const std::function<bool(std::int32_t, const UserRecord&)>& visit);

// As ForEachRecord, with each record's 26 bytes as they stand in the file
// (for copies that must keep records byte for byte).
void ForEachRawRecord(platform::RecordFile& file,
                      const std::function<bool(std::int32_t, std::string_view)>& visit);

struct FindResult {
  bool found = false;
  std::int32_t recordNumber = 0;  // the match, or the record count
};

// Scans the open register from its first record for `callsign` cut to 6.
FindResult FindUser(platform::RecordFile& file, const std::string& callsign);

// FindUser, giving also the matching record's bytes as read into `block`
// (valid until `block` changes), so that no second read is needed.
struct RecordMatch {
  FindResult result;
  const char* bytes = nullptr;
};
RecordMatch FindRecord(platform::RecordFile& file, const std::string& callsign, std::string& block);

// What failed when the register could not be made: "cannot create the user
// register", or "cannot write the user register" when a USER.SV is there
// (a read-only one counts as missing, and is then not replaced).
const char* RegisterCreateFailure();

}  // namespace krv

#endif  // KRV_REGISTER_RECORD_SCAN_H_
