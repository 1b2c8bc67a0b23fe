// Writing text files; see text_writer.h.
#include "platform/text_writer.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/file_access.h"
#include "platform/file_ops_report.h"
#include "platform/hidden_files.h"
#include "platform/paths.h"
#include "platform/retrying_io.h"
#include "platform/run_end.h"
#include "platform/whole_files.h"
#include "platform/written_places.h"

namespace platform {
namespace {

// The path a file's operations are reported under: none when no sink is
// installed at its open, so that a later sink is never told a stale one.
void ReportAs(std::string& reported, const std::string& path) {
  if (FileOpsReported()) {
    reported = path;
  } else {
    reported.clear();
  }
}

}  // namespace

TextWriter::~TextWriter() {
  Close();
}

int TextWriter::Create(const std::string& name) {
  written_ = 0;
  CheckBreak();
  Close();
  name_ = name;
  const std::string path = HostPath(name);
  ReportAs(reported_, path);
  return Adopt(fd_, CreateRetrying(path, O_WRONLY));
}

int TextWriter::Append(const std::string& name) {
  written_ = 0;
  CheckBreak();
  Close();
  name_ = name;
  const std::string path = HostPath(name);
  ReportAs(reported_, path);
  return Adopt(fd_, OpenForWriting(path, O_WRONLY | O_APPEND));
}

int TextWriter::CreateHidden(const std::string& name, const std::string& pending) {
  written_ = 0;
  CheckBreak();
  Close();
  const std::string path = HostPath(name);
  UniqueFd fd = OpenUnnamed(DirectoryOf(path), reported_);
  if (fd.IsOpen()) {
    NoteEntry(path);
    unnamed_ = true;
    fd_ = std::move(fd);
    return 0;
  }
  return CreatePending(pending);
}

int TextWriter::CreatePending(const std::string& pending) {
  written_ = 0;
  CheckBreak();
  Close();
  pending_ = pending;
  const std::string pendingPath = HostPath(pending);
  ReportAs(reported_, pendingPath);
  return Adopt(fd_, CreateRetrying(pendingPath, O_WRONLY));
}

int TextWriter::CloseAs(const std::string& name) {
  CheckBreak();
  if (!fd_.IsOpen()) return EBADF;
  const std::string path = HostPath(name);
  int err = TryFlush();
  // An unnamed file is named while open; a pending one once closed, so a
  // failed close never leaves it under its name.
  if (err == 0 && unnamed_) err = LinkUnnamed(fd_.Get(), path, reported_);
  if (err != 0 && unnamed_) ReportUnnamedDropped(reported_);
  const int closeErr = fd_.Close();
  if (err == 0) err = closeErr;
  if (err == 0 && !unnamed_) err = RenameNoReplace(pending_, name);
  unnamed_ = false;
  pending_.clear();
  return err;
}

int TextWriter::CloseAsPending(const std::string& pending) {
  CheckBreak();
  if (!fd_.IsOpen()) return EBADF;
  int err = TryFlush();
  if (err == 0 && unnamed_) err = LinkUnnamed(fd_.Get(), HostPath(pending), reported_);
  if (err != 0 && unnamed_) ReportUnnamedDropped(reported_);
  const int closeErr = fd_.Close();
  if (err == 0) err = closeErr;
  unnamed_ = false;
  pending_.clear();
  return err;
}

namespace {
// Room taken at a file's first bytes: one allocation for a reply's lines
// rather than one a doubling.
constexpr std::size_t kFirstRoom = 2048;
}  // namespace

void TextWriter::WriteLine(const std::string& line) {
  CheckBreak();
  if (buffer_.capacity() < kFirstRoom) buffer_.reserve(kFirstRoom);
  buffer_ += line;
  buffer_ += "\r\n";
  written_ += line.size() + 2;
  if (buffer_.size() >= kFileBlock) Flush();
}

void TextWriter::Write(const std::string& bytes) {
  CheckBreak();
  if (buffer_.capacity() < kFirstRoom) buffer_.reserve(kFirstRoom);
  buffer_ += bytes;
  written_ += bytes.size();
  if (buffer_.size() >= kFileBlock) Flush();
}

void TextWriter::Flush() {
  CheckBreak();
  if (const int err = TryFlush()) Fail(err, "cannot write", name_);
}

int TextWriter::TryFlush() {
  if (!fd_.IsOpen() || buffer_.empty()) return 0;
  std::string bytes;
  bytes.swap(buffer_);  // never written twice when the end of the run closes us
  return WriteAllReported(fd_.Get(), reported_, bytes.data(), bytes.size());
}

void TextWriter::Sync() {
  Flush();
  if (!fd_.IsOpen()) return;
  SyncFd(fd_.Get(), name_);
  ReportOp(FileOp::Kind::kFsync, reported_);
}

void TextWriter::Close() {
  if (!fd_.IsOpen()) return;
  // A hidden file closed without CloseAs stays unseen: an unnamed one is
  // gone, a pending one is left for its owner to remove.
  const bool unnamed = unnamed_;
  unnamed_ = false;
  pending_.clear();
  Flush();
  if (unnamed) ReportUnnamedDropped(reported_);
  if (const int err = fd_.Close()) Fail(err, "cannot close", name_);
}

}  // namespace platform
