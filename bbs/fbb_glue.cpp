// The two file moves between the BBS and the server, under the BBS's locks.
#include "bbs/fbb_glue.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "bbs/fbb_convert.h"
#include "platform/dir_search.h"
#include "platform/files.h"
#include "platform/lock_file.h"

namespace fbb {
namespace {

std::string ErrorText(int err) {
  return std::strerror(err);
}

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

// The whole file as bytes. 0 or the errno of the failure to open it.
int ReadWholeFile(const std::string& name, std::string& bytes) {
  platform::RecordFile file;
  if (const int err = file.Open(name)) return err;
  file.ReadAt(0, static_cast<std::size_t>(file.Length()), bytes);
  file.Close();
  return 0;
}

// What ends a line in the file a move appends to: for the server's reader a
// CR, an LF or both; for the BBS only an LF.
enum class LineEnds { kCrOrLf, kLfOnly };

// True when the last byte of the file `name` ends no line: what is written
// after it would be glued onto its last line.
bool EndsInsideALine(const std::string& name, LineEnds ends) {
  platform::RecordFile file;
  if (file.Open(name) != 0) return false;
  const std::uint64_t length = file.Length();
  std::string last;
  if (length > 0) file.ReadAt(length - 1, 1, last);
  file.Close();
  if (last.empty()) return false;
  return !(last[0] == '\n' || (ends == LineEnds::kCrOrLf && last[0] == '\r'));
}

// Appends `bytes` to `name` (created when missing) as one step: the old
// contents and the new bytes go to `name`.tmp, which is flushed and then
// renamed over `name`. What is appended starts on a line of its own: after
// a file that ends inside a line (left so by another program, or cut by a
// full disk) a line end comes first. A failure at any point, also a write
// failure that ends the run, leaves `name` as it was, never with half a
// message at its end. 0 or the errno of the failure.
int AppendWhole(const std::string& name, const std::string& bytes, LineEnds ends) {
  const std::string temp = name + ".tmp";
  platform::TextWriter writer;
  int err = platform::CopyFile(name, temp);
  bool newLineFirst = false;
  if (err == 0) {
    newLineFirst = EndsInsideALine(temp, ends);
    err = writer.Append(temp);
  } else if (err == ENOENT) {
    err = writer.Create(temp);
  }
  if (err != 0) return err;
  if (newLineFirst) writer.Write("\r\n");
  writer.Write(bytes);
  writer.Sync();
  writer.Close();
  if ((err = platform::RenameFile(temp, name)) != 0) {
    (void)platform::DeleteFile(temp);
    return err;
  }
  platform::FlushToStableStorage();  // the rename itself
  return 0;
}

bool EndsWithLineEnd(const std::string& bytes) {
  return !bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r');
}

std::string BusyLine(const std::string& lock, const std::string& file, int waitMs) {
  return "krv-fbb: " + lock + " still exists after " + std::to_string(waitMs / 1000) +
         " s: another program is using " + file +
         "; nothing was moved. (The BBS removes a lock older than one hour.)";
}

// The lock of one move, released when the move returns, whichever way it
// returns. An end of the run in between releases it through the exit
// handler.
class ScopedLock {
 public:
  explicit ScopedLock(BbsLock& lock) : lock_(lock) {}
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;
  ~ScopedLock() { lock_.Release(); }
  int Take(const std::string& name, LockWait wait) { return lock_.Take(name, wait); }

 private:
  BbsLock& lock_;
};

}  // namespace

std::string LockFileName(const std::string& name) {
  std::size_t base = 0;  // where the last part of the name begins
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (IsSeparator(name[i])) base = i + 1;
  }
  const std::size_t dot = name.find('.', base);
  // A leading dot starts a name, not an extension.
  if (dot == std::string::npos || dot == base) return name + ".lck";
  return name.substr(0, dot) + ".lck";
}

int BbsLock::Take(const std::string& lock, LockWait wait) {
  Release();
  const int pollMs = wait.pollMs < 1 ? 1 : wait.pollMs;
  int waited = 0;
  for (;;) {
    const int err = platform::CreateLockFile(lock);
    if (err == 0) {
      name_ = lock;
      return 0;
    }
    if (err != EEXIST || waited >= wait.waitMs) return err;
    platform::SleepMilliseconds(pollMs);
    waited += pollMs;
  }
}

void BbsLock::Release() {
  if (name_.empty()) return;
  const std::string lock = std::move(name_);
  name_.clear();
  (void)platform::DeleteFile(lock);  // a lock left over is removed by the BBS within the hour
}

MoveReport ExportForwardFile(const std::string& forwardFile, const std::string& inputFile,
                             LockWait wait, BbsLock& lock) {
  MoveReport report;
  const std::string lockName = LockFileName(forwardFile);
  ScopedLock held(lock);
  if (const int err = held.Take(lockName, wait)) {
    if (err == EEXIST) return {kExitLockBusy, {BusyLine(lockName, forwardFile, wait.waitMs)}};
    return {kExitFileError,
            {"krv-fbb: cannot create the lock file " + lockName + ": " + ErrorText(err)}};
  }
  std::string bytes;
  if (const int err = ReadWholeFile(forwardFile, bytes)) {
    if (err == ENOENT) return report;  // no mail forwarded since the last export
    return {kExitFileError, {"krv-fbb: cannot open " + forwardFile + ": " + ErrorText(err)}};
  }
  if (bytes.empty()) return report;

  std::vector<std::string> converted;
  std::string rejected;
  int messages = 0;
  int rejects = 0;
  int number = 0;
  for (const ForwardMessage& message : SplitForwardFile(bytes)) {
    ++number;
    const Conversion conversion = ConvertMessage(message);
    if (conversion.ok) {
      converted.insert(converted.end(), conversion.lines.begin(), conversion.lines.end());
      ++messages;
    } else {
      rejected += message.raw;
      if (!EndsWithLineEnd(message.raw)) rejected += "\r\n";
      ++rejects;
      report.lines.push_back("krv-fbb: message " + std::to_string(number) + " of " + forwardFile +
                             " is kept in " + forwardFile +
                             ".rej, not exported: " + conversion.reason + ".");
    }
  }

  // The rejects first: when they cannot be kept, nothing has moved yet.
  if (rejects > 0) {
    const std::string rejectFile = forwardFile + ".rej";
    if (const int err = AppendWhole(rejectFile, rejected, LineEnds::kCrOrLf)) {
      return {
          kExitFileError,
          {"krv-fbb: cannot write " + rejectFile + ": " + ErrorText(err) + "; nothing was moved."}};
    }
  }
  if (messages > 0) {
    std::string text;
    for (const std::string& line : converted) text += line + "\r\n";
    if (const int err = AppendWhole(inputFile, text, LineEnds::kCrOrLf)) {
      report.exitCode = kExitFileError;
      report.lines.push_back("krv-fbb: cannot write " + inputFile + ": " + ErrorText(err) +
                             "; the messages stay in " + forwardFile + ".");
      return report;
    }
  }

  // Only now that both are on disk: empty the forward file.
  {
    platform::TextWriter empty;
    if (const int err = empty.Create(forwardFile)) {
      report.exitCode = kExitFileError;
      report.lines.push_back("krv-fbb: cannot empty " + forwardFile + ": " + ErrorText(err) +
                             "; its messages were exported and will be exported again.");
      return report;
    }
    empty.Sync();
    empty.Close();
  }
  if (messages > 0) {
    report.lines.push_back("krv-fbb: " + std::to_string(messages) + " message(s) of " +
                           forwardFile + " appended to " + inputFile + ".");
  }
  if (rejects > 0) report.exitCode = kExitSetAside;
  return report;
}

MoveReport ImportReplies(const std::string& outputDir, const std::string& mailIn, LockWait wait,
                         BbsLock& lock) {
  MoveReport report;
  const std::string prefix =
      outputDir.empty() || IsSeparator(outputDir.back()) ? outputDir : outputDir + "/";
  std::vector<std::string> names;
  for (const platform::FoundFile& found : platform::FindFiles(prefix + "*")) {
    names.push_back(found.name);
  }

  struct Reply {
    std::string name;
    std::string bytes;
  };
  std::vector<Reply> batch;
  for (const std::string& name : ImportOrder(names)) {
    Reply reply{prefix + name, ""};
    if (const int err = ReadWholeFile(reply.name, reply.bytes)) {
      report.exitCode = kExitFileError;
      report.lines.push_back("krv-fbb: cannot read " + reply.name + ": " + ErrorText(err) +
                             "; it stays where it is.");
      continue;
    }
    PreparedReply prepared = PrepareReply(reply.bytes);
    if (!prepared.problem.empty()) {
      if (report.exitCode == kExitOk) report.exitCode = kExitSetAside;
      report.lines.push_back("krv-fbb: " + reply.name + " is held back, not imported: " +
                             prepared.problem + ". It stays in place; correct or remove it.");
      continue;
    }
    if (prepared.defused > 0) {
      report.lines.push_back("krv-fbb: " + reply.name + ": a blank was put before " +
                             std::to_string(prepared.defused) +
                             " piece(s) of text beginning with \"/\", which the BBS would "
                             "read as the end of the message (\"/EX\", \"/AB\") or as a "
                             "command of its own.");
    }
    reply.bytes = std::move(prepared.bytes);
    batch.push_back(std::move(reply));
  }
  if (batch.empty()) return report;

  const std::string lockName = LockFileName(mailIn);
  ScopedLock held(lock);
  if (const int err = held.Take(lockName, wait)) {
    report.exitCode = err == EEXIST ? kExitLockBusy : kExitFileError;
    report.lines.push_back(err == EEXIST ? BusyLine(lockName, mailIn, wait.waitMs)
                                         : "krv-fbb: cannot create the lock file " + lockName +
                                               ": " + ErrorText(err));
    return report;
  }
  std::string text;
  for (const Reply& reply : batch) {
    text += reply.bytes;
    if (!EndsWithLineEnd(reply.bytes)) text += "\r\n";
  }
  if (const int err = AppendWhole(mailIn, text, LineEnds::kLfOnly)) {
    report.exitCode = kExitFileError;
    report.lines.push_back("krv-fbb: cannot write " + mailIn + ": " + ErrorText(err) +
                           "; the replies stay in place.");
    return report;
  }
  int imported = 0;
  for (const Reply& reply : batch) {
    if (const int err = platform::DeleteFile(reply.name)) {
      report.exitCode = kExitFileError;
      report.lines.push_back("krv-fbb: " + reply.name + " was handed to the BBS but cannot be " +
                             "deleted (" + ErrorText(err) +
                             "); remove it, or it is imported again.");
    }
    ++imported;
  }
  report.lines.push_back("krv-fbb: " + std::to_string(imported) + " file(s) of " + outputDir +
                         " handed to the BBS through " + mailIn + ".");
  return report;
}

}  // namespace fbb
