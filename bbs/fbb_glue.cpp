// The two file moves between the BBS and the server, under the BBS's locks.
#include "bbs/fbb_glue.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "bbs/fbb_convert.h"
#include "platform/dir_search.h"
#include "platform/lock_file.h"
#include "platform/record_file.h"
#include "platform/text_writer.h"
#include "platform/whole_files.h"
#include "platform/written_places.h"

namespace fbb {
namespace {

std::string heldLock;  // the lock this process holds; empty when none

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

// Appends `bytes` to `name` (created when missing) as one step: the old
// contents and the new bytes go to `name`.tmp, which is flushed and then
// renamed over `name`. A failure at any point, also a write failure that
// ends the run, leaves `name` as it was, never with half a message at its
// end. 0 or the errno of the failure.
int AppendWhole(const std::string& name, const std::string& bytes) {
  const std::string temp = name + ".tmp";
  platform::TextWriter writer;
  int err = platform::CopyFile(name, temp);
  if (err == 0) {
    err = writer.Append(temp);
  } else if (err == ENOENT) {
    err = writer.Create(temp);
  }
  if (err != 0) return err;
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

// The lock of one move: released when the move returns, whichever way it
// returns. An end of the run in between releases it through the exit
// handler (ReleaseHeldLock).
class ScopedLock {
 public:
  ScopedLock() = default;
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;
  ~ScopedLock() {
    if (taken_) ReleaseLock();
  }
  // Takes `lock` as TakeLock does; 0 or its error.
  int Take(const std::string& lock, int waitMs, int pollMs) {
    const int err = TakeLock(lock, waitMs, pollMs);
    taken_ = err == 0;
    return err;
  }

 private:
  bool taken_ = false;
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

int TakeLock(const std::string& lock, int waitMs, int pollMs) {
  if (pollMs < 1) pollMs = 1;
  int waited = 0;
  for (;;) {
    const int err = platform::CreateLockFile(lock);
    if (err == 0) {
      heldLock = lock;
      return 0;
    }
    if (err != EEXIST || waited >= waitMs) return err;
    platform::SleepMilliseconds(pollMs);
    waited += pollMs;
  }
}

void ReleaseLock() {
  if (heldLock.empty()) return;
  const std::string lock = heldLock;
  heldLock.clear();
  (void)platform::DeleteFile(lock);  // a lock left over is removed by the BBS within the hour
}

void ReleaseHeldLock() {
  ReleaseLock();
}

Outcome ExportForwardFile(const std::string& forwardFile, const std::string& inputFile, int waitMs,
                          int pollMs) {
  Outcome outcome;
  const std::string lock = LockFileName(forwardFile);
  ScopedLock held;
  if (const int err = held.Take(lock, waitMs, pollMs)) {
    if (err == EEXIST) return {kExitLockBusy, {BusyLine(lock, forwardFile, waitMs)}};
    return {kExitFileError,
            {"krv-fbb: cannot create the lock file " + lock + ": " + ErrorText(err)}};
  }
  std::string bytes;
  if (const int err = ReadWholeFile(forwardFile, bytes)) {
    if (err == ENOENT) return outcome;  // no mail forwarded since the last export
    return {kExitFileError, {"krv-fbb: cannot open " + forwardFile + ": " + ErrorText(err)}};
  }
  if (bytes.empty()) return outcome;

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
      outcome.lines.push_back("krv-fbb: message " + std::to_string(number) + " of " + forwardFile +
                              " is kept in " + forwardFile +
                              ".rej, not exported: " + conversion.reason + ".");
    }
  }

  // The rejects first: when they cannot be kept, nothing has moved yet.
  if (rejects > 0) {
    const std::string rejectFile = forwardFile + ".rej";
    if (const int err = AppendWhole(rejectFile, rejected)) {
      return {
          kExitFileError,
          {"krv-fbb: cannot write " + rejectFile + ": " + ErrorText(err) + "; nothing was moved."}};
    }
  }
  if (messages > 0) {
    std::string text;
    for (const std::string& line : converted) text += line + "\r\n";
    if (const int err = AppendWhole(inputFile, text)) {
      outcome.code = kExitFileError;
      outcome.lines.push_back("krv-fbb: cannot write " + inputFile + ": " + ErrorText(err) +
                              "; the messages stay in " + forwardFile + ".");
      return outcome;
    }
  }

  // Only now that both are on disk: empty the forward file.
  {
    platform::TextWriter empty;
    if (const int err = empty.Create(forwardFile)) {
      outcome.code = kExitFileError;
      outcome.lines.push_back("krv-fbb: cannot empty " + forwardFile + ": " + ErrorText(err) +
                              "; its messages were exported and will be exported again.");
      return outcome;
    }
    empty.Sync();
    empty.Close();
  }
  if (messages > 0) {
    outcome.lines.push_back("krv-fbb: " + std::to_string(messages) + " message(s) of " +
                            forwardFile + " appended to " + inputFile + ".");
  }
  if (rejects > 0) outcome.code = kExitSetAside;
  return outcome;
}

Outcome ImportReplies(const std::string& outputDir, const std::string& mailIn, int waitMs,
                      int pollMs) {
  Outcome outcome;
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
      outcome.code = kExitFileError;
      outcome.lines.push_back("krv-fbb: cannot read " + reply.name + ": " + ErrorText(err) +
                              "; it stays where it is.");
      continue;
    }
    PreparedReply prepared = PrepareReply(reply.bytes);
    if (!prepared.problem.empty()) {
      if (outcome.code == kExitOk) outcome.code = kExitSetAside;
      outcome.lines.push_back("krv-fbb: " + reply.name + " is held back, not imported: " +
                              prepared.problem + ". It stays in place; correct or remove it.");
      continue;
    }
    if (prepared.defused > 0) {
      outcome.lines.push_back("krv-fbb: " + reply.name + ": a blank was put before " +
                              std::to_string(prepared.defused) +
                              " piece(s) of text that the BBS would read as the end of the "
                              "message (\"/EX\").");
    }
    reply.bytes = std::move(prepared.bytes);
    batch.push_back(std::move(reply));
  }
  if (batch.empty()) return outcome;

  const std::string lock = LockFileName(mailIn);
  ScopedLock held;
  if (const int err = held.Take(lock, waitMs, pollMs)) {
    outcome.code = err == EEXIST ? kExitLockBusy : kExitFileError;
    outcome.lines.push_back(err == EEXIST ? BusyLine(lock, mailIn, waitMs)
                                          : "krv-fbb: cannot create the lock file " + lock + ": " +
                                                ErrorText(err));
    return outcome;
  }
  std::string text;
  for (const Reply& reply : batch) {
    text += reply.bytes;
    if (!EndsWithLineEnd(reply.bytes)) text += "\r\n";
  }
  if (const int err = AppendWhole(mailIn, text)) {
    outcome.code = kExitFileError;
    outcome.lines.push_back("krv-fbb: cannot write " + mailIn + ": " + ErrorText(err) +
                            "; the replies stay in place.");
    return outcome;
  }
  int imported = 0;
  for (const Reply& reply : batch) {
    if (const int err = platform::DeleteFile(reply.name)) {
      outcome.code = kExitFileError;
      outcome.lines.push_back("krv-fbb: " + reply.name + " was handed to the BBS but cannot be " +
                              "deleted (" + ErrorText(err) +
                              "); remove it, or it is imported again.");
    }
    ++imported;
  }
  outcome.lines.push_back("krv-fbb: " + std::to_string(imported) + " file(s) of " + outputDir +
                          " handed to the BBS through " + mailIn + ".");
  return outcome;
}

}  // namespace fbb
