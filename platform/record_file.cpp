// Files of fixed-size records; see record_file.h.
#include "platform/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/file_access.h"
#include "platform/file_ops_report.h"
#include "platform/paths.h"
#include "platform/retrying_io.h"
#include "platform/run_end.h"
#include "platform/written_places.h"

namespace platform {

RecordFile::~RecordFile() {
  Close();
}

int RecordFile::Open(const std::string& name) {
  CheckBreak();
  // Closes before `name_` changes, so that a failed close is reported under the name of the file
  // it belongs to.
  Close();
  name_ = name;
  return Adopt(fd_, OpenForWriting(HostPath(name), O_RDWR));
}

bool RecordFile::OpenIfExists(const std::string& name) {
  CheckBreak();
  Close();
  name_ = name;
  fd_ = OpenIfExistsForSystem(name);
  if (fd_.IsOpen()) NoteFile(HostPath(name));
  return fd_.IsOpen();
}

int RecordFile::Create(const std::string& name) {
  CheckBreak();
  Close();
  name_ = name;
  return Adopt(fd_, CreateRetrying(HostPath(name), O_RDWR));
}

std::uint64_t RecordFile::Length() {
  CheckBreak();
  struct stat st;
  if (::fstat(fd_.Get(), &st) != 0) Fail(errno, "cannot read", name_);
  return static_cast<std::uint64_t>(st.st_size);
}

// Gives fewer than `size` bytes when the read ends early: with a size of 16 and 4 bytes read,
// `out` is cut to 4. Callers tell a short record by its length.
void RecordFile::ReadAt(std::uint64_t offset, std::size_t size, std::string& out) {
  CheckBreak();
  out.resize(size);
  std::size_t done = 0;
  if (const int err = PreadAll(fd_.Get(), offset, out.data(), size, done)) {
    Fail(err, "cannot read", name_);
  }
  out.resize(done);
}

// Takes the file's length before the first byte is written; the overload below needs it to undo a
// record that only partly reached the end of the file.
void RecordFile::WriteAt(std::uint64_t offset, const std::string& bytes) {
  CheckBreak();
  struct stat before;
  if (::fstat(fd_.Get(), &before) != 0) {
    // No record end exceeds this length, so a failed write never truncates to a length that is not
    // known.
    WriteAt(offset, bytes, UINT64_MAX);  // nothing to take back to
    return;
  }
  WriteAt(offset, bytes, static_cast<std::uint64_t>(before.st_size));
}

void RecordFile::WriteAt(std::uint64_t offset, const std::string& bytes, std::uint64_t length) {
  CheckBreak();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd_.Get(), bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(offset + done));
    if (n < 0) {
      // A break key is taken once the record is whole (below).
      if (errno == EINTR) continue;
      // Kept now, because the reports and the ftruncate below may change errno.
      const int err = errno;
      if (done > 0 && FileOpsReported()) {
        ReportOp(FileOp::Kind::kWrite, HostPath(name_), offset,
                 std::string_view(bytes).substr(0, done));
      }
      // A record cut short at the end of the file would leave a file that
      // is no whole number of records, unreadable for every later run: take
      // the piece back before the run ends.
      if (offset + bytes.size() > length) {
        int cut = 0;
        while ((cut = ::ftruncate(fd_.Get(), static_cast<off_t>(length))) != 0 && errno == EINTR) {
        }
        // Reported after the written piece, in the order in which the file changed.
        if (cut == 0 && FileOpsReported()) {
          ReportOp(FileOp::Kind::kTruncate, HostPath(name_), length);
        }
      }
      Fail(err, "cannot write", name_);
    }
    // A write may take only part of the bytes; the next round goes on behind them.
    done += static_cast<std::size_t>(n);
  }
  if (FileOpsReported()) ReportOp(FileOp::Kind::kWrite, HostPath(name_), offset, bytes);
  // The break put off during the loop is taken here, with the record whole and reported.
  CheckBreak();
}

void RecordFile::Sync() {
  CheckBreak();
  // Without an open file there is nothing to bring to storage, and this is no failure.
  if (!fd_.IsOpen()) return;
  SyncFd(fd_.Get(), name_);
  if (FileOpsReported()) ReportOp(FileOp::Kind::kFsync, HostPath(name_));
}

void RecordFile::Close() {
  if (const int err = fd_.Close()) Fail(err, "cannot close", name_);
}

}  // namespace platform
