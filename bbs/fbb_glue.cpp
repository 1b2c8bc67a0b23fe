// The two file moves between the BBS and the server, under the BBS's locks.
#include "bbs/fbb_glue.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "bbs/fbb_convert.h"
#include "platform/folder_files.h"
#include "platform/lock_file.h"
#include "platform/paths.h"
#include "platform/whole_files.h"
#include "support/fixed_names.h"

namespace krv::fbb {
namespace {

// The program named in the lock files it makes.
constexpr const char* kLockOwner = "krv-fbb";

// The largest file a move reads: a forward file, an import file, an input
// mail file; a reply, and a journal.
constexpr std::uint64_t kMaxMailBytes = 512ull << 20;
constexpr std::uint64_t kMaxReplyBytes = 16ull << 20;
constexpr std::uint64_t kMaxJournalBytes = 1ull << 20;

// Permissions of what the moves make: on the BBS's side for their user and
// its group; in the station, the input files for the station's user, who
// reads them through the group (the BBS side's user is a member of it).
constexpr unsigned kBbsFileMode = 0640;
constexpr unsigned kStationFileMode = 0660;

std::string ErrorText(int err) {
  return std::strerror(err);
}

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

// The directory part of `name` with its separator ("" for none) and the
// last part.
std::string DirectoryPart(const std::string& name) {
  return platform::SplitName(name).folder;
}
std::string LastPart(const std::string& name) {
  return platform::SplitName(name).rest;
}

// What a file read from a folder means when it cannot be: the cause, in
// the words of a sysop.
std::string ReadProblem(int err) {
  switch (err) {
    case ELOOP:
      return "it is a symbolic link, which is never followed";
    case EINVAL:
      return "it is no regular file (a folder, fifo or device)";
    case EMLINK:
      return "it has more than one name (a hard link)";
    case EPERM:
      return "it belongs to another user than the folder's";
    case EFBIG:
      return "it is larger than a move reads";
    default:
      return ErrorText(err);
  }
}

// A folder and one name in it, opened once: a relative path (as KRV.SV
// gives them) part by part beneath the current directory, no link
// followed, no ".."; an absolute one (the caller's) as it stands, but for
// its last folder, which must be no link.
struct Place {
  platform::UniqueFd folder;
  std::string name;   // the last part
  std::string shown;  // the path as given, for messages
};

int OpenPlaceFolder(const std::string& directory, platform::UniqueFd& folder) {
  if (!directory.empty() && IsSeparator(directory[0]))
    return platform::OpenFolder(directory, folder);
  platform::UniqueFd here;
  if (const int err = platform::OpenFolder(".", here)) return err;
  return platform::OpenFolderBeneath(here.Get(), directory, folder);
}

int OpenPlace(const std::string& path, Place& place) {
  place.shown = path;
  place.name = LastPart(path);
  if (!platform::IsSinglePart(place.name)) return EINVAL;
  return OpenPlaceFolder(DirectoryPart(path), place.folder);
}

// The users whose files a folder of the station may hold for a move: its
// owner's, and ours (the input files we made there).
platform::FileRule StationRule(int folder, std::uint64_t maxBytes) {
  platform::FileRule rule{{platform::ProcessUser()}, maxBytes};
  uid_t owner = 0;
  if (platform::OwnerOf(folder, owner) == 0 && owner != rule.owners[0]) {
    rule.owners.push_back(owner);
  }
  return rule;
}

// A hidden name beside `base` that only this process makes: where new
// contents are written before they take its place.
std::string TempName(const std::string& base) {
  return "." + base + "." + platform::ProcessToken() + ".tmp";
}

// The process token of `name` when it is a hidden name that TempName(base)
// made (in any process); nothing otherwise.
std::optional<std::string> TempToken(const std::string& name, const std::string& base) {
  const std::string prefix = "." + base + ".";
  const std::string suffix = ".tmp";
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0 ||
      !platform::IsSinglePart(name)) {
    return std::nullopt;
  }
  const std::string token = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const std::size_t dash = token.find('-');
  if (dash == 0 || dash == std::string::npos) return std::nullopt;
  for (std::size_t i = 0; i < dash; ++i) {
    if (token[i] < '0' || token[i] > '9') return std::nullopt;
  }
  return token;
}

// Removes the hidden files of ended krv-fbb processes beside `base` in
// `folder` (a killed move's copies): never one a journal still names, as
// the journal is finished or undone before this runs.
void SweepTemps(int folder, const std::string& base) {
  for (const std::string& name : platform::NamesInFolder(folder)) {
    const std::optional<std::string> token = TempToken(name, base);
    if (token && platform::TokenHasEnded(*token)) (void)platform::UnlinkAt(folder, name);
  }
}

// What ends a line in the file a move appends to: for the server's reader a
// CR, an LF or both; for the BBS only an LF.
enum class LineEnds { kCrOrLf, kLfOnly };

// `old` and then `bytes`, on a line of their own (after a file that ends
// inside a line, left so by another program or cut by a full disk, a line
// end comes first).
std::string Appended(const std::string& old, const std::string& bytes, LineEnds ends) {
  std::string text = old;
  if (!old.empty()) {
    const char last = old.back();
    if (!(last == '\n' || (ends == LineEnds::kCrOrLf && last == '\r'))) text += "\r\n";
  }
  return text + bytes;
}

// The receiving file `name` of `folder` as it stands (empty when missing),
// for a move that replaces it: one that its owner may not write is left
// alone (EACCES), as a read-only file tells.
int ReadReceivingFile(int folder, const std::string& name, const platform::FileRule& rule,
                      std::string& bytes) {
  platform::FileIdentity id;
  const int err = platform::ReadFileAt(folder, name, rule, bytes, &id);
  if (err == ENOENT) return 0;
  if (err != 0) return err;
  return (id.mode & 0200) != 0 ? 0 : EACCES;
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

std::string IdentityText(const platform::FileIdentity& id) {
  return std::to_string(id.device) + ":" + std::to_string(id.inode) + ":" + std::to_string(id.size);
}

// A move's journal: what the move is about to do or has decided, kept in a
// file on the BBS's side until the move is complete, so that a run after a
// kill at any point finishes or undoes it. Lines "key value"; the values
// are names (which hold no line end) and numbers. Written whole under a
// pending name and renamed into place, and made durable, before the step
// it allows.
struct Journal {
  std::vector<std::pair<std::string, std::string>> entries;

  void Add(const std::string& key, const std::string& value) { entries.emplace_back(key, value); }
  void Set(const std::string& key, const std::string& value) {
    for (auto& [k, v] : entries) {
      if (k == key) {
        v = value;
        return;
      }
    }
    Add(key, value);
  }
  std::string Value(const std::string& key) const {
    for (const auto& [k, v] : entries) {
      if (k == key) return v;
    }
    return "";
  }
};

constexpr const char* kPrepared = "prepared";    // the temporary files are being written
constexpr const char* kCommitted = "committed";  // they are whole: the move goes through
constexpr const char* kAbandoned = "abandoned";  // undone: the temporary files go

// A name holding a line end cannot stand in a journal line.
bool FitsAJournal(const std::string& name) {
  return name.find('\n') == std::string::npos && name.find('\r') == std::string::npos;
}

int WriteJournal(int folder, const std::string& name, const Journal& journal) {
  std::string text;
  for (const auto& [key, value] : journal.entries) text += key + " " + value + "\n";
  const std::string pending = name + ".new";
  (void)platform::UnlinkAt(folder, pending);  // left by a kill
  if (const int err = platform::CreateFileAt(folder, pending, kBbsFileMode, text)) return err;
  if (const int err = platform::RenameAt(folder, pending, name)) return err;
  return platform::SyncFolder(folder);
}

int RemoveJournal(int folder, const std::string& name) {
  const int err = platform::UnlinkAt(folder, name);
  if (err != 0 && err != ENOENT) return err;
  return platform::SyncFolder(folder);
}

// The journal `name` of `folder`, ours alone; nothing when there is none.
// EIO for one that cannot be read.
int ReadJournal(int folder, const std::string& name, std::optional<Journal>& journal) {
  journal.reset();
  std::string text;
  // Ours, or root's (a krv-fbb of an older layout ran as root).
  const int err =
      platform::ReadFileAt(folder, name, {{platform::ProcessUser(), 0}, kMaxJournalBytes}, text);
  if (err == ENOENT) return 0;
  if (err != 0) return err;
  journal.emplace();
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const std::size_t blank = line.find(' ');
    if (blank != std::string::npos) journal->Add(line.substr(0, blank), line.substr(blank + 1));
    at = end + 1;
  }
  return 0;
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

// True when the temporary file `name` (journal key `key`) of `folder` is
// still the one the journal recorded (its identity under `key` + "-id").
bool TempStillThere(int folder, const Journal& journal, const std::string& key) {
  const std::string name = journal.Value(key);
  if (name.empty()) return false;
  platform::FileIdentity id;
  if (platform::IdentityAt(folder, name, id) != 0) return false;
  const std::string recorded = journal.Value(key + "-id");
  return recorded.empty() || recorded == IdentityText(id);
}

// Removes the temporary file `name` when there is one. 0 or the errno.
int RemoveTemp(int folder, const std::string& name) {
  if (name.empty()) return 0;
  const int err = platform::UnlinkAt(folder, name);
  return err == ENOENT ? 0 : err;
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

// A lock of our own that a killed krv-fbb left, and what a killed remover
// set aside beside it, go whatever this move finds to do.
void ClearStaleLock(const std::string& lock) {
  (void)platform::RemoveEndedAsides(lock);
  (void)platform::RemoveLockOfEndedOwner(lock, kLockOwner);
}

}  // namespace

std::string LockFileName(const std::string& name) {
  const std::size_t base = DirectoryPart(name).size();  // where the last part begins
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
      (void)platform::RemoveEndedAsides(lock);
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

// The journal of an export, and the folders it works in.
struct ExportPlaces {
  Place forward;  // on the BBS's side: the journal, the reject file and their copies too
  Place input;    // in the station
  std::string journalName;
};

// The steps of an export after its journal is committed: the new input
// file and reject file take their places, then the messages moved leave
// the forward file (only while it still begins with them: a run that ended
// after that step has nothing left to do), then the journal goes. Every
// step may be done again. 0 or the errno of the failed step.
int CompleteExport(const ExportPlaces& places, const Journal& journal) {
  const int forwardFolder = places.forward.folder.Get();
  if (TempStillThere(places.input.folder.Get(), journal, "input-temp")) {
    if (const int err = platform::RenameAt(places.input.folder.Get(), journal.Value("input-temp"),
                                           places.input.name)) {
      return err;
    }
    if (const int err = platform::SyncFolder(places.input.folder.Get())) return err;
  }
  if (TempStillThere(forwardFolder, journal, "reject-temp")) {
    if (const int err = platform::RenameAt(forwardFolder, journal.Value("reject-temp"),
                                           places.forward.name + ".rej")) {
      return err;
    }
  }
  if (const int err = platform::SyncFolder(forwardFolder)) return err;

  std::uint64_t moved = 0;
  if (!ParseCount(journal.Value("moved-bytes"), moved)) return EIO;
  std::string bytes;
  if (platform::ReadFileAt(forwardFolder, places.forward.name, {{}, kMaxMailBytes}, bytes) == 0 &&
      bytes.size() >= moved &&
      Fingerprint(std::string_view(bytes).substr(0, moved)) == journal.Value("moved-print")) {
    // What the BBS appended since (after a kill it may have removed the
    // lock left behind, once an hour old) stays in the file. The file is
    // replaced, not written: the BBS's own file needs no write permission.
    const std::string temp = TempName(places.forward.name);
    (void)platform::UnlinkAt(forwardFolder, temp);
    if (const int err =
            platform::CreateFileAt(forwardFolder, temp, kBbsFileMode, bytes.substr(moved))) {
      return err;
    }
    if (const int err = platform::RenameAt(forwardFolder, temp, places.forward.name)) {
      (void)platform::UnlinkAt(forwardFolder, temp);
      return err;
    }
  }
  return RemoveJournal(forwardFolder, places.journalName);
}

// True when every name the export journal holds is one an export of this
// forward file makes: a hidden copy beside the input file and beside the
// reject file, and an input file that is a plain path.
// The names of an export journal that an older krv-fbb wrote as paths
// ("in/.fileserv.in.PID-START.tmp" beside "in/fileserv.in"), as names of
// their folders; any other path stays as it is, and is refused below.
void NameTempsInTheirFolders(Journal& journal, const std::string& forwardFile) {
  const std::pair<const char*, std::string> temps[] = {
      {"input-temp", DirectoryPart(journal.Value("input"))},
      {"reject-temp", DirectoryPart(forwardFile)}};
  for (const auto& [key, folder] : temps) {
    const std::string value = journal.Value(key);
    if (!DirectoryPart(value).empty() && DirectoryPart(value) == folder) {
      journal.Set(key, LastPart(value));
    }
  }
}

bool ExportJournalSound(const Journal& journal, const std::string& forwardName) {
  const std::string input = journal.Value("input");
  if (input.empty() || !FitsAJournal(input) || !platform::IsSinglePart(LastPart(input))) {
    return false;
  }
  const std::string inputTemp = journal.Value("input-temp");
  const std::string rejectTemp = journal.Value("reject-temp");
  if (!inputTemp.empty() && !TempToken(inputTemp, LastPart(input))) return false;
  if (!rejectTemp.empty() && !TempToken(rejectTemp, forwardName + ".rej")) return false;
  const std::string state = journal.Value("state");
  return state == kPrepared || state == kCommitted || state == kAbandoned;
}

// Undoes a move: first recorded, then its temporary files go, then the
// journal. `temps` lists the journal's keys of its files, each with the
// folder it lies in.
int AbandonMove(int journalFolder, const std::string& journalName, Journal journal,
                const std::vector<std::pair<int, std::string>>& temps) {
  if (journal.Value("state") != kAbandoned) {
    journal.Set("state", kAbandoned);
    if (const int err = WriteJournal(journalFolder, journalName, journal)) return err;
  }
  for (const auto& [folder, key] : temps) {
    if (const int err = RemoveTemp(folder, journal.Value(key))) return err;
  }
  return RemoveJournal(journalFolder, journalName);
}

// Finishes or undoes the export that the journal records, as far as it got
// before its run ended. 0 or the errno of a failed step.
int RecoverExport(ExportPlaces& places, const Journal& journal, MoveReport& report) {
  if (!ExportJournalSound(journal, places.forward.name)) return EINVAL;
  // The journal's input file, which the move had opened as this one does.
  if (journal.Value("input") != places.input.shown) {
    Place recorded;
    if (const int err = OpenPlace(journal.Value("input"), recorded)) return err;
    places.input = std::move(recorded);
  }
  const int inputFolder = places.input.folder.Get();
  const int forwardFolder = places.forward.folder.Get();
  const bool undo =
      journal.Value("state") != kCommitted || TempStillThere(inputFolder, journal, "input-temp");
  if (undo) {
    // The input file was not replaced: nothing has moved yet.
    return AbandonMove(forwardFolder, places.journalName, journal,
                       {{inputFolder, "input-temp"}, {forwardFolder, "reject-temp"}});
  }
  report.lines.push_back("krv-fbb: an export of " + places.forward.shown +
                         " ended early after its messages were moved; it is completed.");
  return CompleteExport(places, journal);
}

}  // namespace

MoveReport ExportForwardFile(const std::string& forwardFile, const std::string& inputFile,
                             LockWait wait, BbsLock& lock) {
  MoveReport report;
  const std::string lockName = LockFileName(forwardFile);
  ClearStaleLock(lockName);
  ExportPlaces places;
  if (const int err = OpenPlace(forwardFile, places.forward)) {
    if (err == ENOENT) return report;  // no folder, no mail forwarded
    return {kExitFileError,
            {"krv-fbb: cannot open the folder of " + forwardFile + ": " + ErrorText(err)}};
  }
  if (const int err = OpenPlace(inputFile, places.input)) {
    return {kExitFileError,
            {"krv-fbb: cannot open the folder of " + inputFile + ": " + ReadProblem(err) +
             "; the messages stay in " + forwardFile + "."}};
  }
  ScopedLock held(lock);
  if (const int err = held.Take(lockName, wait)) {
    if (err == EEXIST) return {kExitLockBusy, {BusyLine(lockName, forwardFile, wait.waitMs)}};
    return {kExitFileError,
            {"krv-fbb: cannot create the lock file " + lockName + ": " + ErrorText(err)}};
  }
  const int forwardFolder = places.forward.folder.Get();
  places.journalName = "." + places.forward.name + ".export";
  {
    std::optional<Journal> journal;
    int err = ReadJournal(forwardFolder, places.journalName, journal);
    if (err == 0 && journal) {
      NameTempsInTheirFolders(*journal, forwardFile);
      err = RecoverExport(places, *journal, report);
    }
    if (err != 0) {
      report.exitCode = kExitFileError;
      report.lines.push_back("krv-fbb: cannot finish the earlier export recorded in " +
                             DirectoryPart(forwardFile) + places.journalName + ": " +
                             ErrorText(err) + "; nothing was moved.");
      return report;
    }
    if (journal && journal->Value("input") != inputFile) {
      if (const int reopen = OpenPlace(inputFile, places.input)) {
        return {kExitFileError,
                {"krv-fbb: cannot open the folder of " + inputFile + ": " + ReadProblem(reopen)}};
      }
    }
  }
  const int inputFolder = places.input.folder.Get();
  const std::string rejectName = places.forward.name + ".rej";
  SweepTemps(forwardFolder, places.forward.name);
  SweepTemps(forwardFolder, rejectName);
  SweepTemps(inputFolder, places.input.name);

  // The input file as it stands, checked every time, also with nothing to
  // move: a link, fifo or folder that the station's user left there would
  // otherwise hang or mislead the server's run that follows.
  std::string oldInput;
  if (const int err = ReadReceivingFile(inputFolder, places.input.name,
                                        StationRule(inputFolder, kMaxMailBytes), oldInput)) {
    return {kExitFileError,
            {"krv-fbb: cannot write " + inputFile + ": " + ReadProblem(err) +
             "; the messages stay in " + forwardFile + "."}};
  }
  std::string bytes;
  if (const int err =
          platform::ReadFileAt(forwardFolder, places.forward.name, {{}, kMaxMailBytes}, bytes)) {
    if (err == ENOENT) return report;  // no mail forwarded since the last export
    return {kExitFileError, {"krv-fbb: cannot read " + forwardFile + ": " + ReadProblem(err)}};
  }
  if (bytes.empty()) return report;
  if (!FitsAJournal(forwardFile) || !FitsAJournal(inputFile)) {
    return {kExitFileError, {"krv-fbb: a file name holds a line end; nothing was moved."}};
  }
  // The files that take the messages as they stand now. One that is there
  // but read-only cannot take its new contents: found out before anything
  // is written.
  const std::string rejectFile = forwardFile + ".rej";
  std::string oldReject;
  if (const int err =
          ReadReceivingFile(forwardFolder, rejectName, {{}, kMaxMailBytes}, oldReject)) {
    return {kExitFileError,
            {"krv-fbb: cannot write " + rejectFile + ": " + ReadProblem(err) +
             "; the messages stay in " + forwardFile + "."}};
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
      if (rejected.empty() || (rejected.back() != '\n' && rejected.back() != '\r')) {
        rejected += "\r\n";
      }
      ++rejects;
      report.lines.push_back("krv-fbb: message " + std::to_string(number) + " of " + forwardFile +
                             " is kept in " + rejectFile + ", not exported: " + conversion.reason +
                             ".");
    }
  }

  // The journal names the new files before they exist, so that a run that
  // ends while they are written leaves nothing unaccounted for.
  Journal journal;
  journal.Add("state", kPrepared);
  journal.Add("forward", forwardFile);
  journal.Add("moved-bytes", std::to_string(bytes.size()));
  journal.Add("moved-print", Fingerprint(bytes));
  journal.Add("input", inputFile);
  journal.Add("input-temp", messages > 0 ? TempName(places.input.name) : "");
  journal.Add("reject-temp", rejects > 0 ? TempName(rejectName) : "");
  auto fail = [&](const std::string& line) {
    (void)AbandonMove(forwardFolder, places.journalName, journal,
                      {{inputFolder, "input-temp"}, {forwardFolder, "reject-temp"}});
    report.exitCode = kExitFileError;
    report.lines.push_back(line);
    return report;
  };
  if (const int err = WriteJournal(forwardFolder, places.journalName, journal)) {
    return fail("krv-fbb: cannot write the journal " + DirectoryPart(forwardFile) +
                places.journalName + ": " + ErrorText(err) + "; nothing was moved.");
  }
  // The rejects first: when they cannot be kept, nothing moves.
  platform::FileIdentity id;
  if (rejects > 0) {
    const std::string temp = journal.Value("reject-temp");
    int err = platform::CreateFileAt(forwardFolder, temp, kBbsFileMode,
                                     Appended(oldReject, rejected, LineEnds::kCrOrLf));
    if (err == 0) err = platform::IdentityAt(forwardFolder, temp, id);
    if (err != 0) {
      return fail("krv-fbb: cannot write " + rejectFile + ": " + ErrorText(err) +
                  "; nothing was moved.");
    }
    journal.Add("reject-temp-id", IdentityText(id));
  }
  if (messages > 0) {
    std::string text;
    for (const std::string& line : converted) text += line + "\r\n";
    const std::string temp = journal.Value("input-temp");
    int err = platform::CreateFileAt(inputFolder, temp, kStationFileMode,
                                     Appended(oldInput, text, LineEnds::kCrOrLf));
    if (err == 0) err = platform::IdentityAt(inputFolder, temp, id);
    if (err != 0) {
      return fail("krv-fbb: cannot write " + inputFile + ": " + ErrorText(err) +
                  "; the messages stay in " + forwardFile + ".");
    }
    journal.Add("input-temp-id", IdentityText(id));
  }
  journal.Set("state", kCommitted);
  if (const int err = WriteJournal(forwardFolder, places.journalName, journal)) {
    return fail("krv-fbb: cannot write the journal " + DirectoryPart(forwardFile) +
                places.journalName + ": " + ErrorText(err) + "; nothing was moved.");
  }
  if (const int err = CompleteExport(places, journal)) {
    // Whatever the step, the next export finishes the move.
    report.exitCode = kExitFileError;
    report.lines.push_back("krv-fbb: cannot complete the export of " + forwardFile + ": " +
                           ErrorText(err) + "; the next export completes it (" +
                           DirectoryPart(forwardFile) + places.journalName + ").");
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

// The journal of an import, and the folders it works in.
struct ImportPlaces {
  Place mailIn;  // on the BBS's side: the journal, the reject file and their copies too
  platform::UniqueFd output;
  std::string outputShown;
  std::string journalName;
};

// The reply files an import journal names, with their identities: "reply"
// entries went to the BBS, "rejected" ones to the reject file.
struct JournalReply {
  std::string identity;
  std::string name;
};

// The failure report SYSOP.000, in any case.
bool IsReportName(const std::string& name) {
  static constexpr std::string_view kReport = kReportFileName;
  if (name.size() != kReport.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 32) : name[i];
    if (c != kReport[i]) return false;
  }
  return true;
}

bool ParseReplyEntry(const std::string& value, JournalReply& reply) {
  const std::size_t blank = value.find(' ');
  if (blank == std::string::npos) return false;
  reply = {value.substr(0, blank), value.substr(blank + 1)};
  return platform::IsSinglePart(reply.name) && ImportOrder({reply.name}).size() == 1;
}

bool ImportJournalSound(const Journal& journal, const std::string& mailInName) {
  const std::string temp = journal.Value("mail-in-temp");
  const std::string rejectTemp = journal.Value("reject-temp");
  if (!temp.empty() && !TempToken(temp, mailInName)) return false;
  if (!rejectTemp.empty() && !TempToken(rejectTemp, mailInName + ".rej")) return false;
  if (!FitsAJournal(journal.Value("output"))) return false;
  for (const auto& [key, value] : journal.entries) {
    JournalReply reply;
    if ((key == "reply" || key == "rejected") && !ParseReplyEntry(value, reply)) return false;
  }
  const std::string state = journal.Value("state");
  return state == kPrepared || state == kCommitted || state == kAbandoned;
}

// The steps of an import after its journal is committed: the reject file's
// copy takes its place, the files handed over or set aside leave the output
// directory (each only while it is the very file the journal names), then
// the journal goes. Every step may be done again. 0 or the errno of the
// first step that failed; `lines` tells about each file that stays.
int CompleteImport(const ImportPlaces& places, const Journal& journal,
                   std::vector<std::string>& lines) {
  const int bbsFolder = places.mailIn.folder.Get();
  if (TempStillThere(bbsFolder, journal, "reject-temp")) {
    if (const int err = platform::RenameAt(bbsFolder, journal.Value("reject-temp"),
                                           places.mailIn.name + ".rej")) {
      return err;
    }
    if (const int err = platform::SyncFolder(bbsFolder)) return err;
  }
  int failed = 0;
  if (places.output.IsOpen()) {
    for (const auto& [key, value] : journal.entries) {
      JournalReply reply;
      if ((key != "reply" && key != "rejected") || !ParseReplyEntry(value, reply)) continue;
      platform::FileIdentity id;
      if (platform::IdentityAt(places.output.Get(), reply.name, id) != 0) continue;  // gone
      const std::string shown = places.outputShown + reply.name;
      if (IdentityText(id) != reply.identity) {
        lines.push_back("krv-fbb: " + shown +
                        " was handed to the BBS but has changed since; it stays.");
        continue;
      }
      if (const int err = platform::UnlinkAt(places.output.Get(), reply.name)) {
        lines.push_back("krv-fbb: " + shown + " was handed to the BBS but cannot be deleted (" +
                        ErrorText(err) +
                        "); it is not imported again: the next import deletes it first.");
        if (failed == 0) failed = err;
      }
    }
    if (failed != 0) return failed;
    if (const int err = platform::SyncFolder(places.output.Get())) return err;
  }
  return RemoveJournal(bbsFolder, places.journalName);
}

// Finishes or undoes the import that the journal records. 0 or the errno of
// a failed step.
int RecoverImport(ImportPlaces& places, const Journal& journal, MoveReport& report) {
  if (!ImportJournalSound(journal, places.mailIn.name)) return EINVAL;
  const int bbsFolder = places.mailIn.folder.Get();
  if (journal.Value("state") != kCommitted || TempStillThere(bbsFolder, journal, "mail-in-temp")) {
    // The import file was not replaced: nothing has moved yet.
    return AbandonMove(bbsFolder, places.journalName, journal,
                       {{bbsFolder, "mail-in-temp"}, {bbsFolder, "reject-temp"}});
  }
  // The journal's output directory, opened as the move opened it.
  ImportPlaces recorded;
  recorded.journalName = places.journalName;
  recorded.outputShown = journal.Value("output");
  const int err = OpenPlaceFolder(recorded.outputShown, recorded.output);
  if (err != 0 && err != ENOENT) return err;
  recorded.mailIn.folder = std::move(places.mailIn.folder);
  recorded.mailIn.name = places.mailIn.name;
  report.lines.push_back("krv-fbb: an import into " + places.mailIn.shown +
                         " ended early after the replies were handed over; it is completed.");
  const int done = CompleteImport(recorded, journal, report.lines);
  places.mailIn.folder = std::move(recorded.mailIn.folder);
  return done;
}

}  // namespace

MoveReport ImportReplies(const std::string& outputDir, const std::string& mailIn,
                         const std::vector<std::string>& senders, LockWait wait, BbsLock& lock) {
  MoveReport report;
  const std::string prefix =
      outputDir.empty() || IsSeparator(outputDir.back()) ? outputDir : outputDir + "/";
  const std::string lockName = LockFileName(mailIn);
  ClearStaleLock(lockName);
  ImportPlaces places;
  places.outputShown = prefix;
  if (const int err = OpenPlace(mailIn, places.mailIn)) {
    return {kExitFileError,
            {"krv-fbb: cannot open the folder of " + mailIn + ": " + ErrorText(err)}};
  }
  const int bbsFolder = places.mailIn.folder.Get();
  places.journalName = "." + places.mailIn.name + ".import";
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
  {
    std::optional<Journal> journal;
    int err = ReadJournal(bbsFolder, places.journalName, journal);
    if (err == 0 && journal) {
      if (!takeLock()) return report;
      err = RecoverImport(places, *journal, report);
    }
    if (err != 0) {
      report.exitCode = kExitFileError;
      report.lines.push_back("krv-fbb: cannot finish the earlier import recorded in " +
                             DirectoryPart(mailIn) + places.journalName + ": " + ErrorText(err) +
                             "; nothing was moved.");
      return report;
    }
  }
  const std::string rejectName = places.mailIn.name + ".rej";
  SweepTemps(bbsFolder, places.mailIn.name);
  SweepTemps(bbsFolder, rejectName);

  if (const int err = OpenPlaceFolder(prefix, places.output)) {
    if (err == ENOENT) return report;  // no output directory: nothing to hand over
    report.exitCode = kExitFileError;
    report.lines.push_back("krv-fbb: cannot open the output directory " + outputDir + ": " +
                           ReadProblem(err) + "; nothing was moved.");
    return report;
  }
  const int outFolder = places.output.Get();
  std::vector<std::string> names;
  for (const std::string& name : platform::NamesInFolder(outFolder)) {
    if (!name.empty() && name[0] != '.') names.push_back(name);
  }
  struct Reply {
    std::string name;  // in the output directory
    std::string bytes;
    std::string identity;
  };
  std::vector<Reply> batch;
  std::vector<Reply> setAside;
  std::string rejectText;
  const platform::FileRule rule = StationRule(outFolder, kMaxReplyBytes);
  for (const std::string& name : ImportOrder(names)) {
    Reply reply{name, "", ""};
    platform::FileIdentity id;
    if (const int err = platform::ReadFileAt(outFolder, name, rule, reply.bytes, &id)) {
      if (err == ENOENT) continue;
      const bool planted =
          err == ELOOP || err == EINVAL || err == EMLINK || err == EPERM || err == EFBIG;
      if (planted) {
        if (report.exitCode == kExitOk) report.exitCode = kExitSetAside;
      } else {
        report.exitCode = kExitFileError;
      }
      report.lines.push_back("krv-fbb: " + prefix + name + " is held back, not imported: " +
                             ReadProblem(err) + ". It stays where it is.");
      continue;
    }
    reply.identity = IdentityText(id);
    PreparedReply prepared = PrepareReply(reply.bytes);
    if (!prepared.problem.empty()) {
      if (report.exitCode == kExitOk) report.exitCode = kExitSetAside;
      report.lines.push_back("krv-fbb: " + prefix + name + " is held back, not imported: " +
                             prepared.problem + ". It stays in place; correct or remove it.");
      continue;
    }
    const std::string problem = SendLineProblem(reply.bytes, senders, IsReportName(name));
    if (!problem.empty()) {
      if (report.exitCode == kExitOk) report.exitCode = kExitSetAside;
      report.lines.push_back("krv-fbb: " + prefix + name + " is set aside into " + mailIn +
                             ".rej, not imported: " + problem + ".");
      std::string raw = reply.bytes;
      if (raw.back() != '\n' && raw.back() != '\r') raw += "\r\n";
      rejectText += "; krv-fbb import set aside " + prefix + name + ": " + problem + ".\r\n" + raw;
      setAside.push_back(std::move(reply));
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
  if (batch.empty() && setAside.empty()) return report;
  if (!FitsAJournal(mailIn) || !FitsAJournal(prefix)) {
    report.exitCode = kExitFileError;
    report.lines.push_back("krv-fbb: a file name holds a line end; nothing was moved.");
    return report;
  }
  if (!takeLock()) return report;

  std::string oldMailIn;
  std::string oldReject;
  if (!batch.empty()) {
    if (const int err =
            ReadReceivingFile(bbsFolder, places.mailIn.name, {{}, kMaxMailBytes}, oldMailIn)) {
      report.exitCode = kExitFileError;
      report.lines.push_back("krv-fbb: cannot write " + mailIn + ": " + ReadProblem(err) +
                             "; the replies stay in place.");
      return report;
    }
  }
  if (!setAside.empty()) {
    if (const int err = ReadReceivingFile(bbsFolder, rejectName, {{}, kMaxMailBytes}, oldReject)) {
      report.exitCode = kExitFileError;
      report.lines.push_back("krv-fbb: cannot write " + mailIn + ".rej: " + ReadProblem(err) +
                             "; the replies stay in place.");
      return report;
    }
  }

  Journal journal;
  journal.Add("state", kPrepared);
  journal.Add("mail-in", mailIn);
  journal.Add("output", prefix);
  journal.Add("mail-in-temp", batch.empty() ? "" : TempName(places.mailIn.name));
  journal.Add("reject-temp", setAside.empty() ? "" : TempName(rejectName));
  for (const Reply& reply : batch) journal.Add("reply", reply.identity + " " + reply.name);
  for (const Reply& reply : setAside) journal.Add("rejected", reply.identity + " " + reply.name);
  auto fail = [&](const std::string& line) {
    (void)AbandonMove(bbsFolder, places.journalName, journal,
                      {{bbsFolder, "mail-in-temp"}, {bbsFolder, "reject-temp"}});
    report.exitCode = kExitFileError;
    report.lines.push_back(line);
    return report;
  };
  if (const int err = WriteJournal(bbsFolder, places.journalName, journal)) {
    return fail("krv-fbb: cannot write the journal " + DirectoryPart(mailIn) + places.journalName +
                ": " + ErrorText(err) + "; the replies stay in place.");
  }
  platform::FileIdentity id;
  if (!setAside.empty()) {
    const std::string temp = journal.Value("reject-temp");
    int err = platform::CreateFileAt(bbsFolder, temp, kBbsFileMode,
                                     Appended(oldReject, rejectText, LineEnds::kCrOrLf));
    if (err == 0) err = platform::IdentityAt(bbsFolder, temp, id);
    if (err != 0) {
      return fail("krv-fbb: cannot write " + mailIn + ".rej: " + ErrorText(err) +
                  "; the replies stay in place.");
    }
    journal.Add("reject-temp-id", IdentityText(id));
  }
  if (!batch.empty()) {
    std::string text;
    for (const Reply& reply : batch) {
      text += reply.bytes;
      if (reply.bytes.back() != '\n' && reply.bytes.back() != '\r') text += "\r\n";
    }
    const std::string temp = journal.Value("mail-in-temp");
    int err = platform::CreateFileAt(bbsFolder, temp, kBbsFileMode,
                                     Appended(oldMailIn, text, LineEnds::kLfOnly));
    if (err == 0) err = platform::IdentityAt(bbsFolder, temp, id);
    if (err != 0) {
      return fail("krv-fbb: cannot write " + mailIn + ": " + ErrorText(err) +
                  "; the replies stay in place.");
    }
    journal.Add("mail-in-temp-id", IdentityText(id));
  }
  journal.Set("state", kCommitted);
  if (const int err = WriteJournal(bbsFolder, places.journalName, journal)) {
    return fail("krv-fbb: cannot write the journal " + DirectoryPart(mailIn) + places.journalName +
                ": " + ErrorText(err) + "; the replies stay in place.");
  }
  if (!batch.empty()) {
    if (const int err =
            platform::RenameAt(bbsFolder, journal.Value("mail-in-temp"), places.mailIn.name)) {
      return fail("krv-fbb: cannot write " + mailIn + ": " + ErrorText(err) +
                  "; the replies stay in place.");
    }
    (void)platform::SyncFolder(bbsFolder);  // the rename itself
  }
  if (CompleteImport(places, journal, report.lines) != 0) report.exitCode = kExitFileError;
  if (!batch.empty()) {
    report.lines.push_back("krv-fbb: " + std::to_string(batch.size()) + " file(s) of " + outputDir +
                           " handed to the BBS through " + mailIn + ".");
  }
  return report;
}

}  // namespace krv::fbb
