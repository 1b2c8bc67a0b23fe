// Writing a text file in CR LF lines, also one hidden until it is whole.
//
// Names map with HostPath; the opens give 0 or the errno of the failure, and
// fail with EACCES on a read-only file (whole_files.h).
#ifndef KRV_PLATFORM_TEXT_WRITER_H_
#define KRV_PLATFORM_TEXT_WRITER_H_

#include <cstdint>
#include <string>

#include "platform/unique_fd.h"

namespace platform {

// A text file being written: every line ends with CR LF. Output is
// buffered; a failed write or close ends the run, also the close when the
// writer goes out of scope.
class TextWriter {
 public:
  ~TextWriter();

  // Creates the file, emptying an existing one.
  [[nodiscard]] int Create(const std::string& name);
  // Creates a file that no one sees until CloseAs gives it the name `name`:
  // an unnamed file in the directory of `name` where the file system has
  // them, otherwise the file `pending` (a name beside `name` that no search
  // sees), created or emptied.
  [[nodiscard]] int CreateHidden(const std::string& name, const std::string& pending);
  // Writes what is buffered, gives the file of CreateHidden the name
  // `name` and closes it. Never replaces: EEXIST when an entry of that name
  // exists (of any kind), and then the unnamed file is gone and a pending
  // one left for its owner to remove. 0 or the errno of the failed step.
  [[nodiscard]] int CloseAs(const std::string& name);
  // Creates (or empties) the file `pending`, a name no search sees, to be
  // closed with CloseAsPending and renamed into place by the caller: the
  // cheaper way when the file gets its own name only later.
  [[nodiscard]] int CreatePending(const std::string& pending);
  // Writes what is buffered, gives the file of CreateHidden the name
  // `pending` (an unnamed file is linked there; a pending file has it
  // already) and closes it. The caller renames it into place later.
  [[nodiscard]] int CloseAsPending(const std::string& pending);
  // Opens an existing file for writing at its end.
  [[nodiscard]] int Append(const std::string& name);
  bool IsOpen() const { return fd_.IsOpen(); }
  void WriteLine(const std::string& line);
  void Write(const std::string& bytes);  // no line end
  // The bytes written (line ends included) since the file was opened.
  std::uint64_t BytesWritten() const { return written_; }
  // Pushes buffered bytes to the system (no sync).
  void Flush();
  // The same, giving 0 or the errno of the failed write instead of ending
  // the run; the buffered bytes are dropped either way.
  [[nodiscard]] int TryFlush();
  // Flushes the file to stable storage.
  void Sync();
  void Close();

 private:
  UniqueFd fd_;
  std::string buffer_;
  std::uint64_t written_ = 0;
  std::string pending_;  // CreateHidden's pending name, unless unnamed
  bool unnamed_ = false;
  std::string name_;  // named in the cause of a failed write
  // The host path its operations are reported under, while reports are on
  // (file_ops_report.h).
  std::string reported_;
};

}  // namespace platform

#endif  // KRV_PLATFORM_TEXT_WRITER_H_
