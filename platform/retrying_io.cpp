// open, read and write retried after a signal.
#include "platform/retrying_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_ops_report.h"
#include "platform/run_end.h"

namespace platform {

UniqueFd OpenRetrying(const std::string& path, int flags, mode_t mode) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    // errno counts only after a failure; a successful open may leave an old EINTR there.
    if (fd >= 0 || errno != EINTR) return UniqueFd(fd);
    CheckBreak();
  }
}

ssize_t ReadRetrying(int fd, char* bytes, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, bytes, size);
    if (n >= 0 || errno != EINTR) return n;
    CheckBreak();
  }
}

namespace {

int WriteCounted(int fd, const char* bytes, std::size_t size, std::size_t& done) {
  // A short write resumes where it stopped: if 10 of 26 bytes went out, the next call sends 16
  // from bytes + 10.
  return MoveAll(size, done, [&](std::size_t at) { return ::write(fd, bytes + at, size - at); });
}

}  // namespace

int WriteAll(int fd, const char* bytes, std::size_t size) {
  std::size_t done = 0;
  return WriteCounted(fd, bytes, size, done);
}

// Not built on MoveAll, which would keep calling at the end of the file, where pread gives 0.
int PreadAll(int fd, std::uint64_t offset, char* bytes, std::size_t size, std::size_t& done) {
  done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) {
        CheckBreak();
        continue;
      }
      return errno;
    }
    // Asked for 100 bytes at offset 10 of a 12-byte file, the first call gives 2, the next 0; the
    // result is 0 with done = 2.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int PwriteAll(int fd, std::uint64_t offset, const char* bytes, std::size_t size) {
  std::size_t done = 0;
  return MoveAll(size, done, [&](std::size_t at) {
    return ::pwrite(fd, bytes + at, size - at, static_cast<off_t>(offset + at));
  });
}

int WriteAllReported(int fd, const std::string& path, const char* bytes, std::size_t size) {
  std::size_t done = 0;
  const int err = WriteCounted(fd, bytes, size, done);
  if (FileOpsReported() && done > 0) {
    // Where the bytes went: they end at the file position (also for a file
    // opened to append).
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    // A pipe has no position, so lseek fails and nothing is reported; err still holds the write's
    // own result.
    if (end >= 0) {
      // With 26 bytes written and the position now 526, the reported offset is 500.
      ReportOp(FileOp::Kind::kWrite, path, static_cast<std::uint64_t>(end) - done,
               std::string_view(bytes, done));
    }
  }
  return err;
}

}  // namespace platform
