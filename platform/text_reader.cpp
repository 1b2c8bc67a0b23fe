// Reading text files; see text_reader.h.
#include "platform/text_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/file_access.h"
#include "platform/paths.h"
#include "platform/retrying_io.h"
#include "platform/run_end.h"

namespace platform {

namespace {

constexpr std::size_t kMaxLine = 255;
constexpr char kCtrlZ = 26;

}  // namespace

int TextReader::Open(const std::string& name) {
  CheckBreak();
  Close();
  name_ = name;
  UniqueFd fd = OpenRetrying(HostPath(name), O_RDONLY | O_NOCTTY);
  if (!fd.IsOpen()) return errno;
  struct stat st;
  const bool known = ::fstat(fd.Get(), &st) == 0;
  if (known && S_ISDIR(st.st_mode)) return EISDIR;
  // A small file is read in one block of its own size: a template or a
  // configuration file should not cost a large buffer.
  block_ = kFileBlock;
  if (known && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) < kFileBlock) {
    block_ = std::max<std::size_t>(static_cast<std::size_t>(st.st_size) + 1, 512);
  }
  fd_ = std::move(fd);
  return 0;
}

bool TextReader::Fill() {
  if (ended_ || !fd_.IsOpen()) return false;
  CheckBreak();
  // The buffer only ever grows: it is never filled with zeros again.
  if (buffer_.size() < block_) buffer_.resize(block_);
  const ssize_t n = ReadRetrying(fd_.Get(), buffer_.data(), block_);
  if (n < 0) Fail(errno, "cannot read", name_);
  base_ += end_;
  end_ = static_cast<std::size_t>(n);
  pos_ = 0;
  if (n == 0) ended_ = true;
  return n > 0;
}

std::string TextReader::ReadLine() {
  std::string line;
  if (!fd_.IsOpen() || ended_) return line;
  ++lines_;
  for (;;) {
    if (pos_ >= end_ && !Fill()) return line;  // last line without an end
    // The run of ordinary bytes up to the next CR, LF or Ctrl-Z.
    const char* begin = buffer_.data() + pos_;
    const std::size_t left = end_ - pos_;
    std::size_t run = 0;
    while (run < left && begin[run] != '\r' && begin[run] != '\n' && begin[run] != kCtrlZ) ++run;
    if (line.size() < kMaxLine) line.append(begin, std::min(run, kMaxLine - line.size()));
    pos_ += run;
    if (pos_ >= end_) continue;
    const char c = buffer_[pos_];
    if (c == kCtrlZ) {
      ended_ = true;
      return line;
    }
    ++pos_;
    if (c == '\r') {
      // The LF of a CR LF may begin the next block.
      if (pos_ >= end_ && !Fill()) return line;
      if (buffer_[pos_] == '\n') ++pos_;
    }
    return line;
  }
}

bool TextReader::AtEnd() {
  if (!fd_.IsOpen() || ended_) return true;
  if (pos_ >= end_ && !Fill()) return true;
  if (buffer_[pos_] == kCtrlZ) ended_ = true;
  return ended_;
}

namespace {

// A blank byte of a trailing line: a line end, a blank or another control
// byte, but not NUL (an ordinary character).
bool IsBlankByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 1 && byte <= 32;
}

// Scans `n` bytes: true once they decide whether only blanks remain, with
// `verdict` set (a Ctrl-Z ends the text after blanks only, yes; any other
// byte that is not blank, no); false when all were blank.
bool Decides(const char* bytes, std::size_t n, bool& verdict) {
  for (std::size_t i = 0; i < n; ++i) {
    if (bytes[i] == kCtrlZ) {
      verdict = true;
      return true;
    }
    if (!IsBlankByte(bytes[i])) {
      verdict = false;
      return true;
    }
  }
  return false;
}

}  // namespace

bool TextReader::OnlyBlankLinesRemain() {
  if (!fd_.IsOpen() || ended_) return true;
  bool verdict = false;
  if (Decides(buffer_.data() + pos_, end_ - pos_, verdict)) return verdict;
  // The rest of the file is read at its own offsets into one block that
  // is used again and again, so a run of blanks of any length costs one
  // block of memory; the file offset, and so the unread text, stays.
  off_t offset = ::lseek(fd_.Get(), 0, SEEK_CUR);
  if (offset < 0) {
    if (errno == ESPIPE) return OnlyBlankBytesBuffered();
    Fail(errno, "cannot read", name_);
  }
  if (ahead_.size() < kFileBlock) ahead_.resize(kFileBlock);
  for (;;) {
    CheckBreak();
    const ssize_t n = ::pread(fd_.Get(), ahead_.data(), kFileBlock, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno, "cannot read", name_);
    }
    if (n == 0) return true;
    if (Decides(ahead_.data(), static_cast<std::size_t>(n), verdict)) return verdict;
    offset += n;
  }
}

bool TextReader::OnlyBlankBytesBuffered() {
  bool verdict = false;
  for (;;) {
    // One more block behind the unread bytes; nothing is used up.
    CheckBreak();
    const std::size_t kept = end_;
    if (buffer_.size() < kept + kFileBlock) buffer_.resize(kept + kFileBlock);
    const ssize_t n = ReadRetrying(fd_.Get(), buffer_.data() + kept, kFileBlock);
    if (n < 0) Fail(errno, "cannot read", name_);
    end_ = kept + static_cast<std::size_t>(n);
    if (n == 0) return true;
    if (Decides(buffer_.data() + kept, static_cast<std::size_t>(n), verdict)) return verdict;
  }
}

int TextReader::SeekTo(std::uint64_t offset) {
  CheckBreak();
  if (!fd_.IsOpen()) return EBADF;
  if (::lseek(fd_.Get(), static_cast<off_t>(offset), SEEK_SET) < 0) return errno;
  base_ = offset;
  end_ = 0;
  pos_ = 0;
  ended_ = false;
  return 0;
}

void TextReader::Close() {
  (void)fd_.Close();  // nothing was written: an error loses nothing
  end_ = 0;
  pos_ = 0;
  base_ = 0;
  ended_ = false;
  lines_ = 0;
}

}  // namespace platform
