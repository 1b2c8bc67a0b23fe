// Files as the programs see them: existence and the read-only attribute,
// text files, fixed-size record files, and the whole-file operations.
//
// Names are the programs' own (DOS style); each operation maps them with
// HostPath. Operations that return `int` give 0 on success or the errno of
// the failure and leave the decision to the caller (usually Fail). Reads and
// writes of an open file end the run themselves on failure: no caller of
// theirs handles one.
//
// Read-only emulation: a regular file whose owner write bit is clear is
// read-only for every user, root included. Opening it for writing, creating
// a file over it and deleting it fail with EACCES.
#ifndef KRV_PLATFORM_FILES_H_
#define KRV_PLATFORM_FILES_H_

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "platform/unique_fd.h"

namespace platform {

// True when `name` is a regular file (links followed) that is not read-only
// and opens for reading and writing. Directories never exist as files.
// Leaves no error behind and no file open.
bool FileOpensReadWrite(const std::string& name);

[[nodiscard]] int DeleteFile(const std::string& name);
// Renames `from` to `to`, replacing an existing `to` (not a read-only one).
[[nodiscard]] int RenameFile(const std::string& from, const std::string& to);
// Renames `from` to `to` only when no entry of that name exists: EEXIST
// when one does. Never replaces, also where the file system refuses an
// exclusive rename (then the file is linked under `to` and unlinked).
[[nodiscard]] int RenameNoReplace(const std::string& from, const std::string& to);
// True when the directory holds an entry `name` of any kind: a file, a
// directory, a link (also a dangling one). Hidden names included.
bool NameInUse(const std::string& name);
// Copies the bytes of `from` into a new file `to` (created or emptied).
[[nodiscard]] int CopyFile(const std::string& from, const std::string& to);
// Copies the bytes of `from` into a file that no one sees until it is
// whole, then gives it the name `to`, as TextWriter::CreateHidden and
// CloseAs do: an unnamed file where the file system has them, otherwise
// the file `pending` (created or emptied), renamed into place. Never
// replaces: EEXIST when an entry `to` exists. After a failure nothing is
// under `to`; a pending file may be left for the caller to remove.
[[nodiscard]] int CopyFileHidden(const std::string& from, const std::string& to,
                                 const std::string& pending);

// Writes `bytes` as the whole file `name` (created, or an existing one
// emptied first). 0 or the errno of the failed step; never ends the run.
[[nodiscard]] int WriteWholeFile(const std::string& name, const std::string& bytes);

// Writes `bytes` at the end of `name` (created when missing; EACCES for a
// read-only one). 0 or the errno of the failed step; never ends the run.
[[nodiscard]] int AppendToFile(const std::string& name, const std::string& bytes);

// Writes `bytes` under `pending` (a name beside `name` that no search sees),
// flushes it to stable storage and renames it to `name`, replacing an
// existing `name` that is not read-only (EACCES as for a create). So `name`
// is never seen empty or partial. 0 or the errno of the failed step, after
// which the pending file is removed and `name` is as it was; never ends the
// run. Unlike RenameFile, meant to replace: for a file whose older copy is
// worth nothing once a new one is written.
[[nodiscard]] int ReplaceWholeFile(const std::string& name, const std::string& pending,
                                   const std::string& bytes);

// Gives `to` the permission bits of `from` (for a file that replaces it).
[[nodiscard]] int CopyPermissions(const std::string& from, const std::string& to);

// Writes every file system's pending data to stable storage.
void FlushToStableStorage();

// The places the process has written to through these operations: the
// directory of every name made, linked, renamed or deleted, and every
// existing file opened for writing (it may be a link to another file
// system). FlushWrittenPlaces brings exactly these to stable storage.
struct WrittenPlaces {
  std::set<std::string> paths;
  // Set when something wrote files the process cannot know of (the
  // command interpreter): only a flush of every file system covers it.
  bool untracked = false;
};
const WrittenPlaces& PlacesWritten();
void NoteUntrackedWrites();
// Forgets every place noted (for tests).
void ForgetPlacesWritten();

// Brings everything written to the places noted to stable storage: one
// syncfs per file system they lie on (a file system's own flush covers the
// data, the new names and the removed ones alike), or the whole machine's
// flush when untracked writes were noted or a place no longer opens for
// that. A place that no longer exists is skipped: its directory was noted
// when it was removed. A failed flush ends the run, so that the caller
// never goes on as if the bytes were safe.
void FlushWrittenPlaces();

// How TextWriter::CreateHidden hides a file. kUnnamed, the default, uses an
// unnamed file (O_TMPFILE) wherever the file system has them and names it
// the quickest way the process may; tests choose the other ways to take the
// paths of unprivileged users and of file systems without unnamed files.
enum class HiddenFiles { kUnnamed, kUnnamedLinkedThroughProc, kPendingName };
void SetHiddenFiles(HiddenFiles way);

// A text file being read. ReadLine follows the host's text rules:
// CR ends a line and an LF right after it is skipped; a lone LF also ends a
// line; Ctrl-Z (26) ends the text; a line keeps at most 255 bytes and the
// rest of a longer line is skipped; NUL and every other byte are ordinary.
// Reads are buffered in large blocks.
class TextReader {
 public:
  [[nodiscard]] int Open(const std::string& name);
  bool IsOpen() const { return fd_.IsOpen(); }
  // The next line; the empty text once the text has ended.
  std::string ReadLine();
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
  void Close();

 private:
  bool Fill();  // false at the end of the bytes
  // The look-ahead of OnlyBlankLinesRemain for a descriptor that cannot
  // seek: what it reads stays in buffer_ behind the unread bytes.
  bool OnlyBlankBytesBuffered();
  UniqueFd fd_;
  std::string buffer_;  // bytes 0 to end_ are read, from pos_ on unused
  std::string ahead_;   // the block that the look-ahead reads into
  std::size_t end_ = 0;
  std::size_t pos_ = 0;
  std::size_t block_ = 0;  // bytes asked for by each read
  bool ended_ = false;     // Ctrl-Z seen or end of bytes reached
  int lines_ = 0;
  std::string name_;  // named in the cause of a failed read
};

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
  // Opens an existing file for writing at its end.
  [[nodiscard]] int Append(const std::string& name);
  bool IsOpen() const { return fd_.IsOpen(); }
  void WriteLine(const std::string& line);
  void Write(const std::string& bytes);  // no line end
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
  std::string pending_;  // CreateHidden's pending name, unless unnamed
  bool unnamed_ = false;
  std::string name_;  // named in the cause of a failed write
};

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

#endif  // KRV_PLATFORM_FILES_H_
