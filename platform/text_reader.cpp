// Reading text files; see text_reader.h.
#include "platform/text_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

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
  return OpenWith(name, O_RDONLY | O_NOCTTY);
}

int TextReader::OpenNoLink(const std::string& name) {
  return OpenWith(name, O_RDONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
}

int TextReader::OpenWith(const std::string& name, int flags) {
  CheckBreak();
  Close();
  name_ = name;
  UniqueFd fd = OpenRetrying(HostPath(name), flags);
  if (!fd.IsOpen()) return errno;
  struct stat st;
  const bool known = ::fstat(fd.Get(), &st) == 0;
  if (known && S_ISDIR(st.st_mode)) return EISDIR;
  if ((flags & O_NOFOLLOW) != 0) {
    if (!known) return errno;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    // Reads block again, as for every other file.
    const int status = ::fcntl(fd.Get(), F_GETFL);
    if (status < 0 || ::fcntl(fd.Get(), F_SETFL, status & ~O_NONBLOCK) != 0) return errno;
  }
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

namespace {

bool IsLineEnd(char c) {
  return c == '\r' || c == '\n' || c == kCtrlZ;
}

// The offset of the first CR, LF or Ctrl-Z of the `n` bytes at `p`, or `n`.
// Eight bytes at a time: all three are control bytes, and the classic test
// (w - 0x20..) & ~w & 0x80.. flags the bytes of w below 32. A borrow may
// flag a byte above a true one, never one below, so the lowest flag is the
// first control byte: a line end, or (a tab, say) the search goes on after
// it.
std::size_t LineEndIn(const char* p, std::size_t n) {
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, p + i, sizeof w);
      const std::uint64_t controls = (w - kOnes * 32) & ~w & kHighs;
      if (controls == 0) {
        i += 8;
        continue;
      }
      i += static_cast<std::size_t>(std::countr_zero(controls)) / 8;
      if (IsLineEnd(p[i])) return i;
      ++i;
    }
  }
  for (; i < n; ++i) {
    if (IsLineEnd(p[i])) return i;
  }
  return n;
}

}  // namespace

std::string_view TextReader::ReadLineView() {
  if (!fd_.IsOpen() || ended_) return {};
  ++lines_;
  line_.clear();
  bool carried = false;  // line_ holds the line's start from earlier blocks
  for (;;) {
    if (pos_ >= end_ && !Fill()) return line_;  // last line without an end
    const char* begin = buffer_.data() + pos_;
    const std::size_t left = end_ - pos_;
    const std::size_t run = LineEndIn(begin, left);
    if (carried || run == left) {
      if (line_.size() < kMaxLine) line_.append(begin, std::min(run, kMaxLine - line_.size()));
      carried = true;
    }
    pos_ += run;
    if (pos_ >= end_) continue;  // the line goes on in the next block
    std::string_view line =
        carried ? std::string_view(line_) : std::string_view(begin, std::min(run, kMaxLine));
    const char c = buffer_[pos_];
    if (c == kCtrlZ) {
      ended_ = true;
      return line;
    }
    ++pos_;
    if (c == '\r' && pos_ >= end_) {
      // The LF of a CR LF may begin the next block, read over this one.
      if (!carried) line = line_.assign(line);
      if (!Fill()) return line;
    }
    if (c == '\r' && buffer_[pos_] == '\n') ++pos_;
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
    // A block, short only at the end of the file.
    std::size_t done = 0;
    const int err =
        PreadAll(fd_.Get(), static_cast<std::uint64_t>(offset), ahead_.data(), kFileBlock, done);
    if (Decides(ahead_.data(), done, verdict)) return verdict;
    if (err != 0) Fail(err, "cannot read", name_);
    if (done < kFileBlock) return true;
    offset += static_cast<off_t>(done);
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
