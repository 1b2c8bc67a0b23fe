// A file of fixed-size records, read and written at offsets.
//
// Names map with HostPath; the opens give 0 or the errno of the failure, and
// fail with EACCES on a read-only file (whole_files.h). Reads and writes of
// the open file end the run themselves on failure: no caller of theirs
// handles one.
#ifndef KRV_PLATFORM_RECORD_FILE_H_
#define KRV_PLATFORM_RECORD_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/unique_fd.h"

namespace platform {

// A file of fixed-size records, read in large blocks so that a scan costs
// a constant number of system calls per block, not one per record. A failed
// close ends the run, also when the file goes out of scope.
class RecordFile {
 public:
  ~RecordFile();

  // Opens an existing file for reading and writing.
  [[nodiscard]] int Open(const std::string& name);
  // Opens the file when it exists for the system (FileOpensReadWrite): a
  // missing, read-only or irregular file gives false, with no error left
  // pending. One open serves both the existence test and the work.
  bool OpenIfExists(const std::string& name);
  // Creates the file (emptying an existing one) for reading and writing.
  [[nodiscard]] int Create(const std::string& name);
  bool IsOpen() const { return fd_.IsOpen(); }
  std::uint64_t Length();
  // Reads up to `size` bytes at `offset` into `out` (fewer at the end of the
  // file). A read error ends the run.
  void ReadAt(std::uint64_t offset, std::size_t size, std::string& out);
  // Writes `bytes` at `offset`. A write error ends the run.
  void WriteAt(std::uint64_t offset, const std::string& bytes);
  // The same, for a caller that knows the file is `length` bytes long (a
  // write that fails past that length is taken back to it).
  void WriteAt(std::uint64_t offset, const std::string& bytes, std::uint64_t length);
  void Sync();
  void Close();

 private:
  UniqueFd fd_;
  std::string name_;  // named in the cause of a failed read or write
};

}  // namespace platform

#endif  // KRV_PLATFORM_RECORD_FILE_H_
