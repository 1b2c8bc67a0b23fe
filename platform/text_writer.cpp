// Writing text files; see text_writer.h.
#include "platform/text_writer.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/file_access.h"
#include "platform/hidden_files.h"
#include "platform/paths.h"
#include "platform/retrying_io.h"
#include "platform/run_end.h"
#include "platform/whole_files.h"
#include "platform/written_places.h"

namespace platform {

TextWriter::~TextWriter() {
  Close();
}

int TextWriter::Create(const std::string& name) {
  CheckBreak();
  Close();
  name_ = name;
  return Adopt(fd_, CreateRetrying(HostPath(name), O_WRONLY));
}

int TextWriter::Append(const std::string& name) {
  CheckBreak();
  Close();
  name_ = name;
  return Adopt(fd_, OpenForWriting(HostPath(name), O_WRONLY | O_APPEND));
}

int TextWriter::CreateHidden(const std::string& name, const std::string& pending) {
  CheckBreak();
  Close();
  const std::string path = HostPath(name);
  UniqueFd fd = OpenUnnamed(DirectoryOf(path));
  if (fd.IsOpen()) {
    NoteEntry(path);
    unnamed_ = true;
    fd_ = std::move(fd);
    return 0;
  }
  pending_ = pending;
  return Adopt(fd_, CreateRetrying(HostPath(pending), O_WRONLY));
}

int TextWriter::CloseAs(const std::string& name) {
  CheckBreak();
  if (!fd_.IsOpen()) return EBADF;
  const std::string path = HostPath(name);
  int err = TryFlush();
  // An unnamed file is named while open; a pending one once closed, so a
  // failed close never leaves it under its name.
  if (err == 0 && unnamed_) err = LinkUnnamed(fd_.Get(), path);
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
  if (err == 0 && unnamed_) err = LinkUnnamed(fd_.Get(), HostPath(pending));
  const int closeErr = fd_.Close();
  if (err == 0) err = closeErr;
  unnamed_ = false;
  pending_.clear();
  return err;
}

void TextWriter::WriteLine(const std::string& line) {
  CheckBreak();
  buffer_ += line;
  buffer_ += "\r\n";
  if (buffer_.size() >= kFileBlock) Flush();
}

void TextWriter::Write(const std::string& bytes) {
  CheckBreak();
  buffer_ += bytes;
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
  return WriteAll(fd_.Get(), bytes.data(), bytes.size());
}

void TextWriter::Sync() {
  Flush();
  if (fd_.IsOpen()) SyncFd(fd_.Get(), name_);
}

void TextWriter::Close() {
  if (!fd_.IsOpen()) return;
  // A hidden file closed without CloseAs stays unseen: an unnamed one is
  // gone, a pending one is left for its owner to remove.
  unnamed_ = false;
  pending_.clear();
  Flush();
  if (const int err = fd_.Close()) Fail(err, "cannot close", name_);
}

}  // namespace platform
