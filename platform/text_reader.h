// Reading a text file line by line, by the host's text rules.
//
// Names map with HostPath; Open gives 0 or the errno of the failure, and a
// failed read ends the run.
#ifndef KRV_PLATFORM_TEXT_READER_H_
#define KRV_PLATFORM_TEXT_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace platform {

// A text file being read. ReadLine follows the host's text rules:
// CR ends a line and an LF right after it is skipped; a lone LF also ends a
// line; Ctrl-Z (26) ends the text; a line keeps at most 255 bytes and the
// rest of a longer line is skipped; NUL and every other byte are ordinary.
// Reads are buffered in large blocks.
class TextReader {
 public:
  [[nodiscard]] int Open(const std::string& name);
  // As Open, but a symbolic link is not followed (ELOOP) and anything but a
  // regular file is refused (EINVAL) without waiting on it (a fifo): for a
  // file that someone with fewer rights than the reader may have replaced.
  [[nodiscard]] int OpenNoLink(const std::string& name);
  bool IsOpen() const { return fd_.IsOpen(); }
  // The next line; the empty text once the text has ended. A view of the
  // reader's own buffer, valid until the next call on this reader: no
  // allocation per line.
  std::string_view ReadLineView();
  // The same line as a string of its own.
  std::string ReadLine() { return std::string(ReadLineView()); }
  // The number of the line ReadLine returned last (1 for the first).
  int LinesRead() const { return lines_; }
  // True once no further byte can be read: at the end of the bytes, or
  // when a Ctrl-Z has been reached.
  bool AtEnd();
  // True when nothing but blank bytes (1 to 32: line ends, blanks, tabs and
  // the other control bytes) remains before the end of the text. Looks
  // ahead without using up anything, in constant memory on a file that can
  // seek: however long the run of blanks, it is scanned block by block.
  bool OnlyBlankLinesRemain();
  // Uses up the rest of the text: AtEnd is true afterwards.
  void SkipRest() { ended_ = true; }
  // The offset of the first byte ReadLine has not used up. At a Ctrl-Z it
  // stays on the Ctrl-Z, so a reader moved there ends there again.
  std::uint64_t Offset() const { return base_ + pos_; }
  // Reading goes on at `offset` (from a value of Offset); the text has not
  // ended there.
  [[nodiscard]] int SeekTo(std::uint64_t offset);
  void Close();

 private:
  int OpenWith(const std::string& name, int flags);
  bool Fill();  // false at the end of the bytes
  // The look-ahead of OnlyBlankLinesRemain for a descriptor that cannot
  // seek: what it reads stays in buffer_ behind the unread bytes.
  bool OnlyBlankBytesBuffered();
  UniqueFd fd_;
  std::string buffer_;  // bytes 0 to end_ are read, from pos_ on unused
  std::string ahead_;   // the block that the look-ahead reads into
  std::string line_;    // a line that is not whole in buffer_
  std::size_t end_ = 0;
  std::size_t pos_ = 0;
  std::uint64_t base_ = 0;  // the file offset of buffer_[0]
  std::size_t block_ = 0;   // bytes asked for by each read
  bool ended_ = false;      // Ctrl-Z seen or end of bytes reached
  int lines_ = 0;
  std::string name_;  // named in the cause of a failed read
};

}  // namespace platform

#endif  // KRV_PLATFORM_TEXT_READER_H_
