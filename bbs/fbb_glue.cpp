// The two file moves between the BBS and the server, under the BBS's locks.
#include "bbs/fbb_glue.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include "bbs/fbb_convert.h"
#include "platform/dir_search.h"
#include "platform/lock_file.h"
#include "platform/record_file.h"
#include "platform/text_writer.h"
#include "platform/whole_files.h"
#include "platform/written_places.h"

namespace krv::fbb {
namespace {

// The program named in the lock files it makes.
constexpr const char* kLockOwner = "krv-fbb";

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

// Writes `temp`: the contents of `name` (none when it is missing), then
// `bytes` on a line of its own (after a file that ends inside a line, left
// so by another program or cut by a full disk, a line end comes first), and
// brings it to stable storage. 0 or the errno of the failure.
int WriteAppendedCopy(const std::string& name, const std::string& temp, const std::string& bytes,
                      LineEnds ends) {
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
  return 0;
}

// The directory part of `name` with its separator ("" for none) and the
// last part.
std::string DirectoryPart(const std::string& name) {
  for (std::size_t i = name.size(); i > 0; --i) {
    if (IsSeparator(name[i - 1])) return name.substr(0, i);
  }
  return "";
}
std::string LastPart(const std::string& name) {
  return name.substr(DirectoryPart(name).size());
}

// A name beside `name` that no directory search sees and that only this
// process makes: where the new contents of `name` are written before they
// take its place.
std::string TempBeside(const std::string& name) {
  return DirectoryPart(name) + "." + LastPart(name) + "." + platform::ProcessToken() + ".tmp";
}

// 64-bit FNV-1a: tells the bytes an export moved from other bytes.
std::string Fingerprint(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return std::to_string(hash);
}

// A move's journal: what the move is about to do or has decided, kept in a
// file beside what it moves from until the move is complete, so that a run
// after a kill at any point finishes or undoes it. Lines "key value"; the
// values are names (which hold no line end) and numbers. Written whole
// under a pending name and renamed into place, and made durable, before the
// step it allows.
struct Journal {
  std::vector<std::pair<std::string, std::string>> entries;

  void Add(const std::string& key, const std::string& value) { entries.emplace_back(key, value); }
  std::string Value(const std::string& key) const {
    for (const auto& [k, v] : entries) {
      if (k == key) return v;
    }
    return "";
  }
};

constexpr const char* kPrepared = "prepared";    // the temporary files are being written
constexpr const char* kCommitted = "committed";  // they are whole: the move goes through

// A name holding a line end cannot stand in a journal line.
bool FitsAJournal(const std::string& name) {
  return name.find('\n') == std::string::npos && name.find('\r') == std::string::npos;
}

int WriteJournal(const std::string& name, const Journal& journal) {
  std::string text;
  for (const auto& [key, value] : journal.entries) text += key + " " + value + "\n";
  const int err = platform::ReplaceWholeFile(name, name + ".new", text);
  if (err == 0) platform::FlushToStableStorage();  // the rename too
  return err;
}

// The journal `name`; nothing when there is none (or it cannot be read).
std::optional<Journal> ReadJournal(const std::string& name) {
  std::string text;
  if (!platform::NameInUse(name) || ReadWholeFile(name, text) != 0) return std::nullopt;
  Journal journal;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const std::size_t blank = line.find(' ');
    if (blank != std::string::npos) journal.Add(line.substr(0, blank), line.substr(blank + 1));
    at = end + 1;
  }
  return journal;
}

// A count written in a journal; false for anything but digits.
bool ParseCount(const std::string& text, std::uint64_t& count) {
  if (text.empty() || text.size() > 19) return false;
  count = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    count = count * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

// Removes `name` when it exists; 0 or the errno of the failure.
int DeleteIfPresent(const std::string& name) {
  if (!platform::NameInUse(name)) return 0;
  const int err = platform::DeleteFile(name);
  return err == ENOENT ? 0 : err;
}

// "fwd/ja1srv.txt" keeps its export journal in "fwd/.ja1srv.txt.export".
// Gives up a move before anything of it was made final: the temporary files
// it names in `journal` under `temps`, and the journal itself, go.
MoveReport AbandonMove(MoveReport report, const Journal& journal,
                       std::initializer_list<const char*> temps, const std::string& journalName,
                       const std::string& line) {
  for (const char* temp : temps) (void)DeleteIfPresent(journal.Value(temp));
  (void)DeleteIfPresent(journalName);
  report.exitCode = kExitFileError;
  report.lines.push_back(line);
  return report;
}

std::string ExportJournalName(const std::string& forwardFile) {
  return DirectoryPart(forwardFile) + "." + LastPart(forwardFile) + ".export";
}

// The import journal of the output directory `prefix` (empty or ending with
// a separator).
std::string ImportJournalName(const std::string& prefix) {
  return prefix + ".krv-fbb.import";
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
    const int err = platform::CreateOwnedLockFile(lock, kLockOwner);
    if (err == 0) {
      name_ = lock;
      return 0;
    }
    if (err != EEXIST) return err;
    // Left by a krv-fbb that was killed: no one holds it any more.
    if (platform::RemoveLockOfEndedOwner(lock, kLockOwner)) continue;
    if (waited >= wait.waitMs) return err;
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

namespace {

// The steps of an export after its journal is committed: the new input
// file and reject file take their places, then the messages moved leave
// the forward file (only while it still begins with them: a run that ended
// after that step has nothing left to do), then the journal goes. Every
// step may be done again. 0 or the errno of the failed step.
int CompleteExport(const std::string& journalName, const Journal& journal) {
  for (const char* file : {"input", "reject"}) {
    const std::string temp = journal.Value(std::string(file) + "-temp");
    if (temp.empty() || !platform::NameInUse(temp)) continue;
    if (const int err = platform::RenameFile(temp, journal.Value(file))) return err;
  }
  platform::FlushToStableStorage();

  const std::string forwardFile = journal.Value("forward");
  std::uint64_t moved = 0;
  if (!ParseCount(journal.Value("moved-bytes"), moved)) return EIO;
  std::string bytes;
  if (ReadWholeFile(forwardFile, bytes) == 0 && bytes.size() >= moved &&
      Fingerprint(std::string_view(bytes).substr(0, moved)) == journal.Value("moved-print")) {
    // What the BBS appended since (after a kill it may have removed the
    // lock left behind, once an hour old) stays in the file.
    const std::string rest = bytes.substr(moved);
    int err = 0;
    if (rest.empty()) {
      platform::TextWriter empty;
      if ((err = empty.Create(forwardFile)) == 0) {
        empty.Sync();
        empty.Close();
      }
    } else {
      err = platform::ReplaceWholeFile(forwardFile, TempBeside(forwardFile), rest);
    }
    if (err != 0) return err;
  }
  return platform::DeleteFile(journalName);
}

// Finishes or undoes the export that the journal `journalName` records, as
// far as it got before its run ended. 0 or the errno of a failed step.
int RecoverExport(const std::string& journalName, MoveReport& report) {
  const std::optional<Journal> journal = ReadJournal(journalName);
  if (!journal) return EIO;
  const std::string input = journal->Value("input-temp");
  const bool undo =
      journal->Value("state") != kCommitted || (!input.empty() && platform::NameInUse(input));
  if (!undo) {
    report.lines.push_back("krv-fbb: an export of " + journal->Value("forward") +
                           " ended early after its messages were moved; it is completed.");
    return CompleteExport(journalName, *journal);
  }
  // The input file was not replaced: nothing has moved yet.
  for (const char* temp : {"input-temp", "reject-temp"}) {
    if (const int err = DeleteIfPresent(journal->Value(temp))) return err;
  }
  return platform::DeleteFile(journalName);
}

}  // namespace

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
  const std::string journalName = ExportJournalName(forwardFile);
  if (platform::NameInUse(journalName)) {
    if (const int err = RecoverExport(journalName, report)) {
      report.exitCode = kExitFileError;
      report.lines.push_back("krv-fbb: cannot finish the earlier export recorded in " +
                             journalName + ": " + ErrorText(err) + "; nothing was moved.");
      return report;
    }
  }
  std::string bytes;
  if (const int err = ReadWholeFile(forwardFile, bytes)) {
    if (err == ENOENT) return report;  // no mail forwarded since the last export
    return {kExitFileError, {"krv-fbb: cannot open " + forwardFile + ": " + ErrorText(err)}};
  }
  if (bytes.empty()) return report;
  if (!FitsAJournal(forwardFile) || !FitsAJournal(inputFile)) {
    return {kExitFileError, {"krv-fbb: a file name holds a line end; nothing was moved."}};
  }
  // A file that is there but read-only cannot take its new contents: find
  // out before anything is written.
  for (const std::string& target : {inputFile, forwardFile + ".rej"}) {
    if (platform::NameInUse(target) && !platform::FileOpensReadWrite(target)) {
      return {kExitFileError,
              {"krv-fbb: cannot write " + target + ": " + ErrorText(EACCES) +
               "; the messages stay in " + forwardFile + "."}};
    }
  }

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

  // The journal names the new files before they exist, so that a run that
  // ends while they are written leaves nothing unaccounted for.
  const std::string rejectFile = forwardFile + ".rej";
  Journal journal;
  journal.Add("state", kPrepared);
  journal.Add("forward", forwardFile);
  journal.Add("moved-bytes", std::to_string(bytes.size()));
  journal.Add("moved-print", Fingerprint(bytes));
  journal.Add("input", inputFile);
  journal.Add("input-temp", messages > 0 ? TempBeside(inputFile) : "");
  journal.Add("reject", rejectFile);
  journal.Add("reject-temp", rejects > 0 ? TempBeside(rejectFile) : "");
  auto fail = [&](const std::string& line) {
    return AbandonMove(report, journal, {"input-temp", "reject-temp"}, journalName, line);
  };
  if (const int err = WriteJournal(journalName, journal)) {
    return fail("krv-fbb: cannot write the journal " + journalName + ": " + ErrorText(err) +
                "; nothing was moved.");
  }
  // The rejects first: when they cannot be kept, nothing moves.
  if (rejects > 0) {
    if (const int err = WriteAppendedCopy(rejectFile, journal.Value("reject-temp"), rejected,
                                          LineEnds::kCrOrLf)) {
      return fail("krv-fbb: cannot write " + rejectFile + ": " + ErrorText(err) +
                  "; nothing was moved.");
    }
  }
  if (messages > 0) {
    std::string text;
    for (const std::string& line : converted) text += line + "\r\n";
    if (const int err =
            WriteAppendedCopy(inputFile, journal.Value("input-temp"), text, LineEnds::kCrOrLf)) {
      return fail("krv-fbb: cannot write " + inputFile + ": " + ErrorText(err) +
                  "; the messages stay in " + forwardFile + ".");
    }
  }
  journal.entries[0].second = kCommitted;
  if (const int err = WriteJournal(journalName, journal)) {
    return fail("krv-fbb: cannot write the journal " + journalName + ": " + ErrorText(err) +
                "; nothing was moved.");
  }
  if (const int err = CompleteExport(journalName, journal)) {
    // Whatever the step, the next export finishes the move.
    report.exitCode = kExitFileError;
    report.lines.push_back("krv-fbb: cannot complete the export of " + forwardFile + ": " +
                           ErrorText(err) + "; the next export completes it (" + journalName +
                           ").");
    return report;
  }
  if (messages > 0) {
    report.lines.push_back("krv-fbb: " + std::to_string(messages) + " message(s) of " +
                           forwardFile + " appended to " + inputFile + ".");
  }
  if (rejects > 0) report.exitCode = kExitSetAside;
  return report;
}

namespace {

// The steps of an import after its journal is committed: the replies handed
// over leave the output directory (each only while it is the file of that
// size the journal names), then the journal goes. Every step may be done
// again. 0 or the errno of the first step that failed; `lines` tells about
// each reply that stays.
int CompleteImport(const std::string& prefix, const std::string& journalName,
                   const Journal& journal, std::vector<std::string>& lines) {
  int failed = 0;
  for (const auto& [key, value] : journal.entries) {
    if (key != "reply") continue;
    const std::size_t blank = value.find(' ');
    std::uint64_t size = 0;
    if (blank == std::string::npos || !ParseCount(value.substr(0, blank), size)) return EIO;
    const std::string name = prefix + value.substr(blank + 1);
    platform::RecordFile file;
    if (file.Open(name) != 0) continue;  // deleted already
    const bool same = file.Length() == size;
    file.Close();
    if (!same) {
      lines.push_back("krv-fbb: " + name +
                      " was handed to the BBS but has changed since; it stays.");
      continue;
    }
    if (const int err = platform::DeleteFile(name)) {
      lines.push_back("krv-fbb: " + name + " was handed to the BBS but cannot be deleted (" +
                      ErrorText(err) +
                      "); it is not imported again: the next import deletes it first.");
      if (failed == 0) failed = err;
    }
  }
  if (failed != 0) return failed;
  platform::FlushToStableStorage();
  return platform::DeleteFile(journalName);
}

// Finishes or undoes the import that the journal records. 0 or the errno of
// a failed step.
int RecoverImport(const std::string& prefix, const std::string& journalName, MoveReport& report) {
  const std::optional<Journal> journal = ReadJournal(journalName);
  if (!journal) return EIO;
  const std::string temp = journal->Value("mail-in-temp");
  if (journal->Value("state") != kCommitted || platform::NameInUse(temp)) {
    // The import file was not replaced: nothing has moved yet.
    if (const int err = DeleteIfPresent(temp)) return err;
    return platform::DeleteFile(journalName);
  }
  report.lines.push_back("krv-fbb: an import into " + journal->Value("mail-in") +
                         " ended early after the replies were handed over; it is completed.");
  return CompleteImport(prefix, journalName, *journal, report.lines);
}

}  // namespace

MoveReport ImportReplies(const std::string& outputDir, const std::string& mailIn, LockWait wait,
                         BbsLock& lock) {
  MoveReport report;
  const std::string prefix =
      outputDir.empty() || IsSeparator(outputDir.back()) ? outputDir : outputDir + "/";
  const std::string journalName = ImportJournalName(prefix);
  const std::string lockName = LockFileName(mailIn);
  ScopedLock held(lock);
  auto takeLock = [&]() -> bool {
    if (lock.Held()) return true;
    const int err = held.Take(lockName, wait);
    if (err == 0) return true;
    report.exitCode = err == EEXIST ? kExitLockBusy : kExitFileError;
    report.lines.push_back(err == EEXIST ? BusyLine(lockName, mailIn, wait.waitMs)
                                         : "krv-fbb: cannot create the lock file " + lockName +
                                               ": " + ErrorText(err));
    return false;
  };
  // An import that ended early is finished first, under the lock it had.
  if (platform::NameInUse(journalName)) {
    if (!takeLock()) return report;
    if (const int err = RecoverImport(prefix, journalName, report)) {
      report.exitCode = kExitFileError;
      report.lines.push_back("krv-fbb: cannot finish the earlier import recorded in " +
                             journalName + ": " + ErrorText(err) + "; nothing was moved.");
      return report;
    }
  }

  std::vector<std::string> names;
  for (const platform::FoundFile& found : platform::FindFiles(prefix + "*")) {
    names.push_back(found.name);
  }
  struct Reply {
    std::string name;  // in the output directory
    std::string bytes;
    std::size_t size = 0;  // of the file
  };
  std::vector<Reply> batch;
  for (const std::string& name : ImportOrder(names)) {
    Reply reply{name, "", 0};
    if (const int err = ReadWholeFile(prefix + name, reply.bytes)) {
      report.exitCode = kExitFileError;
      report.lines.push_back("krv-fbb: cannot read " + prefix + name + ": " + ErrorText(err) +
                             "; it stays where it is.");
      continue;
    }
    reply.size = reply.bytes.size();
    PreparedReply prepared = PrepareReply(reply.bytes);
    if (!prepared.problem.empty()) {
      if (report.exitCode == kExitOk) report.exitCode = kExitSetAside;
      report.lines.push_back("krv-fbb: " + prefix + name + " is held back, not imported: " +
                             prepared.problem + ". It stays in place; correct or remove it.");
      continue;
    }
    if (prepared.defused > 0) {
      report.lines.push_back("krv-fbb: " + prefix + name + ": a blank was put before " +
                             std::to_string(prepared.defused) +
                             " piece(s) of text beginning with \"/\", which the BBS would "
                             "read as the end of the message (\"/EX\", \"/AB\") or as a "
                             "command of its own.");
    }
    reply.bytes = std::move(prepared.bytes);
    batch.push_back(std::move(reply));
  }
  if (batch.empty()) return report;
  if (!FitsAJournal(mailIn) || !FitsAJournal(prefix)) {
    report.exitCode = kExitFileError;
    report.lines.push_back("krv-fbb: a file name holds a line end; nothing was moved.");
    return report;
  }
  if (!takeLock()) return report;

  Journal journal;
  journal.Add("state", kPrepared);
  journal.Add("mail-in", mailIn);
  journal.Add("mail-in-temp", TempBeside(mailIn));
  for (const Reply& reply : batch)
    journal.Add("reply", std::to_string(reply.size) + " " + reply.name);
  auto fail = [&](const std::string& line) {
    return AbandonMove(report, journal, {"mail-in-temp"}, journalName, line);
  };
  if (const int err = WriteJournal(journalName, journal)) {
    return fail("krv-fbb: cannot write the journal " + journalName + ": " + ErrorText(err) +
                "; the replies stay in place.");
  }
  std::string text;
  for (const Reply& reply : batch) {
    text += reply.bytes;
    if (!EndsWithLineEnd(reply.bytes)) text += "\r\n";
  }
  if (const int err =
          WriteAppendedCopy(mailIn, journal.Value("mail-in-temp"), text, LineEnds::kLfOnly)) {
    return fail("krv-fbb: cannot write " + mailIn + ": " + ErrorText(err) +
                "; the replies stay in place.");
  }
  journal.entries[0].second = kCommitted;
  if (const int err = WriteJournal(journalName, journal)) {
    return fail("krv-fbb: cannot write the journal " + journalName + ": " + ErrorText(err) +
                "; the replies stay in place.");
  }
  if (const int err = platform::RenameFile(journal.Value("mail-in-temp"), mailIn)) {
    return fail("krv-fbb: cannot write " + mailIn + ": " + ErrorText(err) +
                "; the replies stay in place.");
  }
  platform::FlushToStableStorage();  // the rename itself
  if (CompleteImport(prefix, journalName, journal, report.lines) != 0) {
    report.exitCode = kExitFileError;
  }
  report.lines.push_back("krv-fbb: " + std::to_string(batch.size()) + " file(s) of " + outputDir +
                         " handed to the BBS through " + mailIn + ".");
  return report;
}

}  // namespace krv::fbb
