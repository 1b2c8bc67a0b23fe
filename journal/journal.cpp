// The class Journal: the staging of a message's effects, the group commit,
// the barriers and the replay of Open; see journal.h. The record's bytes
// are record_codec's, the applying of its effects apply's.
#include "journal/journal.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <vector>

#include "journal/apply.h"
#include "platform/durable_ops.h"
#include "platform/file_info.h"
#include "platform/hidden_files.h"
#include "platform/whole_files.h"
#include "support/numbers.h"

namespace krv {

namespace {

constexpr std::size_t kHashBlock = 1 << 20;
// A journal longer than this is written anew after a commit.
constexpr std::uint64_t kRewriteBytes = 8 << 20;

void Append(JournalEffects& to, JournalEffects& from) {
  for (JournalRename& r : from.renames) to.renames.push_back(std::move(r));
  for (std::string& n : from.removals) to.removals.push_back(std::move(n));
  to.logBytes += from.logBytes;
}

int ExtendHash(JournalInput& input) {
  while (input.hashedTo < input.handled) {
    const std::uint64_t left = input.handled - input.hashedTo;
    const std::size_t size = left < kHashBlock ? static_cast<std::size_t>(left) : kHashBlock;
    std::string part;
    if (const int err = platform::ReadFilePart(input.name, input.hashedTo, size, part)) {
      return err;
    }
    if (part.empty()) return EIO;  // the file is shorter than what was handled
    input.prefixHash = Fnv1a64(input.prefixHash, part.data(), part.size());
    input.hashedTo += part.size();
  }
  return 0;
}

bool PrefixMatches(const JournalInput& known) {
  std::uint64_t length = 0;
  if (platform::FileLength(known.name, length) != 0 || length < known.handled) return false;
  JournalInput probe;
  probe.name = known.name;
  probe.handled = known.handled;
  return ExtendHash(probe) == 0 && probe.prefixHash == known.prefixHash;
}

void LayOver(const std::map<std::uint64_t, std::string>& writes, std::uint64_t offset,
             std::size_t size, std::string& bytes) {
  const std::uint64_t end = offset + size;
  auto it = writes.upper_bound(offset);
  if (it != writes.begin()) --it;  // the write that may start before offset
  for (; it != writes.end() && it->first < end; ++it) {
    const std::uint64_t wStart = it->first;
    const std::uint64_t wEnd = wStart + it->second.size();
    if (wEnd <= offset) continue;
    const std::uint64_t from = std::max(wStart, offset);
    const std::uint64_t to = std::min(wEnd, end);
    if (bytes.size() < to - offset) bytes.resize(static_cast<std::size_t>(to - offset), '\0');
    bytes.replace(static_cast<std::size_t>(from - offset), static_cast<std::size_t>(to - from),
                  it->second, static_cast<std::size_t>(from - wStart),
                  static_cast<std::size_t>(to - from));
  }
}

std::uint64_t EndOfWrites(const Journal::StagedWrites& staged, const std::string& file) {
  const auto found = staged.find(file);
  if (found == staged.end() || found->second.empty()) return 0;
  const auto& last = *found->second.rbegin();
  return last.first + last.second.size();
}

}  // namespace

// Marks the journal busy for the scope of one commit.
class Journal::Busy {
 public:
  explicit Busy(Journal& journal) : journal_(journal), entered_(!journal.busy_) {
    journal_.busy_ = true;
  }
  ~Busy() {
    if (entered_) journal_.busy_ = false;
  }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;
  // False when another commit was under way.
  bool Entered() const { return entered_; }

 private:
  Journal& journal_;
  bool entered_;
};

int Journal::SyncWhatIsNeeded() {
  std::set<std::string> places = places_;
  places.insert(applied_.begin(), applied_.end());
  if (places.empty()) return 0;
  if (const int err = platform::SyncPlaces(places)) return err;
  places_.clear();
  applied_.clear();
  return 0;
}

int Journal::AppendRecord(const JournalEffects& fx) {
  for (JournalInput& input : inputs_) {
    if (const int err = ExtendHash(input)) return err;
  }
  const std::string record =
      EncodeJournalRecord(sequence_ + 1, inputs_, fx, replies_, 2, MadeNames(), MarkedNames());
  if (const int err = platform::AppendAndSync(name_, record)) {
    broken_ = true;  // a torn record may be there: nothing may follow it
    return err;
  }
  ++sequence_;
  fileBytes_ += record.size();
  NoteRecorded({});  // the effects follow, once applied (Commit)
  lastRecordHasEffects_ = !fx.Empty();
  inputsDropped_ = false;
  endNoted_ = false;
  return 0;
}

// Writes the journal anew as one record with nothing to apply, once what
// was applied is durable.
int Journal::Rewrite() {
  for (JournalInput& input : inputs_) {
    if (const int err = ExtendHash(input)) return err;
  }
  if (const int err = SyncWhatIsNeeded()) return err;
  const std::string record =
      EncodeJournalRecord(sequence_ + 1, inputs_, {}, replies_, 2, MadeNames(), MarkedNames());
  if (const int err = platform::ReplaceAndSync(name_, platform::PendingName(name_), record)) {
    return err;
  }
  ++sequence_;
  fileBytes_ = record.size();
  NoteRecorded({});
  lastRecordHasEffects_ = false;
  inputsDropped_ = false;
  endNoted_ = false;
  return 0;
}

// The last record has nothing to apply once this returns 0.
int Journal::Seal() {
  if (const int err = SyncWhatIsNeeded()) return err;
  return AppendRecord({});
}
int Journal::Open(const StationNames& station, const std::string& name) {
  *this = Journal();
  name_ = name;
  std::string bytes;
  const int readErr = platform::ReadWholeFile(name, bytes);
  if (readErr == ENOENT) return 0;
  if (readErr != 0) return readErr;
  std::uint64_t whole = 0;
  bool newer = false;
  std::vector<JournalRecord> records = DecodeJournal(bytes, whole, &newer);
  if (newer) {
    // What a newer build left is not replayed, nor written over.
    refusal_ = "the journal was written by a newer version";
    return EPROTONOSUPPORT;
  }
  bool rewrite = records.size() != 1 || whole != bytes.size();
  if (!records.empty()) {
    JournalRecord& last = records.back();
    const std::string foreign = ForeignName(station, last);
    if (!foreign.empty()) {
      refusal_ = "the journal names a file that is not the station's: " + foreign;
      return EPERM;
    }
    sequence_ = last.sequence;
    inputs_ = std::move(last.inputs);
    replies_ = std::move(last.replies);
    if (!last.effects.Empty()) {
      if (const int err = ApplyEffects(last.effects, applied_)) return err;
      rewrite = true;
    }
    // What the message in progress had made, also when S had set it aside
    // since: the message is handled again.
    for (const std::string& made : last.made) {
      for (const std::string& name : {made, AsideName(made), MarkName(made)}) {
        if (const int err = platform::RemoveIfPresent(name)) return err;
      }
      applied_.insert(platform::DirectoryOfName(made));
      rewrite = true;
    }
    // A name foreseen before an outside writer ran is the run's only where
    // its mark is there (made before the file); else that writer's, or free.
    for (const std::string& marked : last.marked) {
      if (platform::Inspect(MarkName(marked)).kind == platform::EntryKind::kMissing) continue;
      for (const std::string& name : {marked, AsideName(marked), MarkName(marked)}) {
        if (const int err = platform::RemoveIfPresent(name)) return err;
      }
      applied_.insert(platform::DirectoryOfName(marked));
      rewrite = true;
    }
  }
  // A file deleted at the end of its pass whose forgetting was lost.
  const std::size_t known = inputs_.size();
  std::erase_if(inputs_, [](const JournalInput& input) {
    std::uint64_t length = 0;
    return platform::FileLength(input.name, length) == ENOENT;
  });
  if (inputs_.size() != known) rewrite = true;
  fileBytes_ = bytes.size();
  if (rewrite) return Rewrite();
  NoteRecorded({});  // the last record has nothing to apply and made nothing
  return 0;
}

int Journal::StartInput(const std::string& input, ResumePoint& point) {
  point = ResumePoint();
  for (std::size_t i = 0; i < inputs_.size(); ++i) {
    JournalInput& known = inputs_[i];
    if (known.name != input) continue;
    current_ = static_cast<int>(i);
    if (PrefixMatches(known)) {
      point.offset = known.handled;
      point.begunCommands = known.begunCommands;
      point.resumeState = known.resumeState;
      point.stateFormat = known.stateFormat;
      point.endsHere = known.endsHere;
    } else {
      point.differs = true;
      known = JournalInput();
      known.name = input;
    }
    return 0;
  }
  JournalInput fresh;
  fresh.name = input;
  inputs_.push_back(std::move(fresh));
  current_ = static_cast<int>(inputs_.size()) - 1;
  return 0;
}

int Journal::AttachLog(const std::string& logName) {
  std::uint64_t length = 0;
  const int err = platform::FileLength(logName, length);
  if (err != 0 && err != ENOENT) return err;
  logName_ = logName;
  logEnd_ = err == 0 ? length : 0;
  return 0;
}

void Journal::StageRename(const std::string& pending, const std::string& final) {
  message_.renames.push_back({pending, final});
  NoteStagedName(final);
  places_.insert(platform::DirectoryOfName(pending));
}

void Journal::StageReply(const std::string& name, const std::vector<std::size_t>& bits) {
  messageReplies_.insert(messageReplies_.end(), bits.begin(), bits.end());
  messageReplyNames_.push_back(name);
  places_.insert(platform::DirectoryOfName(name));
}

void Journal::SetReplyTable(const std::string& prefix, const std::bitset<65536>& names) {
  replies_ = JournalReplyTable{prefix, names, std::bitset<65536>()};
}

bool Journal::ReplyMayBeMade(std::size_t bit) const {
  return replies_ && replies_->mayMake && replies_->mayMake->test(bit);
}

int Journal::MayMakeReplies(const std::vector<std::size_t>& bits) {
  const Busy busy(*this);
  if (!busy.Entered()) return EBUSY;
  if (broken_ || !replies_) return EIO;
  if (!replies_->mayMake) replies_->mayMake.emplace();
  for (const std::size_t bit : bits) replies_->mayMake->set(bit);
  return AppendLastRecordAgain();
}

// The last record again, with the numbers and names the run may make now:
// its handled points, effects and table are those of the last commit (the
// group in progress is not in it), so nothing need be flushed before it.
int Journal::AppendLastRecordAgain() {
  std::optional<JournalReplyTable> table;
  if (replies_) {
    table = JournalReplyTable{replies_->prefix, recorded_.names.value_or(std::bitset<65536>()),
                              replies_->mayMake};
  }
  const std::vector<std::string> made = MadeNames();
  const std::vector<std::string> marked = MarkedNames();
  const std::string record = EncodeJournalRecord(sequence_ + 1, recorded_.inputs, recorded_.effects,
                                                 table, 2, made, marked);
  if (const int err = platform::AppendAndSync(name_, record)) {
    broken_ = true;  // a torn record may be there: nothing may follow it
    return err;
  }
  ++sequence_;
  fileBytes_ += record.size();
  recordedMade_ = std::set<std::string>(made.begin(), made.end());
  recordedMarked_ = std::set<std::string>(marked.begin(), marked.end());
  return 0;
}

void Journal::NoteRecorded(const JournalEffects& fx) {
  recorded_.inputs = inputs_;
  recorded_.effects = fx;
  recorded_.names.reset();
  if (replies_) recorded_.names = replies_->names;
  const std::vector<std::string> made = MadeNames();
  recordedMade_ = std::set<std::string>(made.begin(), made.end());
  recordedMarked_ = markedAhead_;
}

int Journal::RecordReplyTable() {
  const Busy busy(*this);
  if (!busy.Entered()) return EBUSY;
  if (broken_) return EIO;
  return Seal();
}

bool Journal::RepliesTabled(const std::string& prefix) const {
  return replies_ && replies_->prefix == prefix;
}

void Journal::StageWrite(const std::string& file, std::uint64_t offset, const std::string& bytes) {
  messageWrites_[file][offset] = bytes;
}

void Journal::StageLog(const std::string& bytes) {
  message_.logBytes += bytes;
}

void Journal::StageRemoval(const std::string& name) {
  message_.removals.push_back(name);
  NoteStagedName(name);
}

std::vector<std::string> Journal::MadeNames() const {
  std::set<std::string> made(heldAhead_);
  for (const std::vector<std::string>* names : {&droppedMade_, &groupMade_, &messageMade_}) {
    made.insert(names->begin(), names->end());
  }
  return std::vector<std::string>(made.begin(), made.end());
}

std::vector<std::string> Journal::MarkedNames() const {
  return std::vector<std::string>(markedAhead_.begin(), markedAhead_.end());
}

std::string Journal::MarkName(const std::string& name) {
  return platform::PendingName(name) + kMadeSuffix;
}

namespace {

// The names after the first foreseen one that a barrier's record lists too:
// a batch file's spool of a few files needs no record for its held files.
constexpr std::size_t kMarkedAfter = 3;

// The held names after `name` (CALL.NNN, NNN a plain number) of its
// callsign, up to `count` of them, that are free now: neither the name nor
// its aside exists.
std::vector<std::string> FreeHeldNamesAfter(const std::string& name, std::size_t count) {
  std::vector<std::string> names;
  const std::size_t dot = name.rfind('.');
  const std::size_t base = platform::DirectoryOfName(name).size();
  if (dot == std::string::npos || dot < base || dot + 1 == name.size()) return names;
  long number = 0;
  for (std::size_t i = dot + 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9' || number > 32767) return names;
    number = number * 10 + (name[i] - '0');
  }
  for (long n = number + 1; n <= 32767 && names.size() < count; ++n) {
    std::string next = name.substr(0, dot + 1) + ReplyNumberText(static_cast<Int16>(n));
    if (platform::Inspect(next).kind != platform::EntryKind::kMissing ||
        platform::Inspect(Journal::AsideName(next)).kind != platform::EntryKind::kMissing) {
      break;  // the numbering steps past it: what follows is guesswork
    }
    names.push_back(std::move(next));
  }
  return names;
}

}  // namespace

int Journal::BeforeMaking(const std::string& name) {
  const Busy busy(*this);
  if (!busy.Entered()) return EBUSY;
  if (broken_) return EIO;
  places_.insert(platform::DirectoryOfName(name));
  if (markedAhead_.count(name) != 0 && recordedMarked_.count(name) != 0 &&
      platform::Inspect(name).kind == platform::EntryKind::kMissing) {
    // Foreseen before the outside writer and free still: the mark, made
    // before the file, tells a restart that the file is the run's.
    const std::string mark = MarkName(name);
    if (platform::CreateEmptyFileExclusive(mark) == 0) {
      markedAhead_.erase(name);
      messageMade_.push_back(name);
      message_.removals.push_back(mark);  // with the commit of the message
      NoteStagedName(mark);
      messageMarks_.push_back(mark);
      ++madeSinceOutsideWriter_;
      return 0;
    }
    // No mark: the name goes into a record of its own, as any other (a
    // restart then removes it, and a mark left, without asking).
  }
  markedAhead_.erase(name);
  messageMade_.push_back(name);
  heldAhead_.erase(name);
  ++madeSinceOutsideWriter_;
  if (recordedMade_.count(name) != 0) return 0;
  // More held files since the last outside writer: the next ones of the
  // callsign are likely to follow.
  const std::size_t ahead = std::min<std::size_t>(64, madeSinceOutsideWriter_ - 1);
  for (std::string& next : FreeHeldNamesAfter(name, ahead)) heldAhead_.insert(std::move(next));
  return AppendLastRecordAgain();
}

// Whether the last record lists a name that no record need list now.
bool Journal::UnmadeNamesRecorded() const {
  const std::vector<std::string> made = MadeNames();
  return std::any_of(recordedMade_.begin(), recordedMade_.end(), [&made](const std::string& name) {
    return !std::binary_search(made.begin(), made.end(), name);
  });
}

// The names the run may make but has not made leave the records: an
// outside writer may make any of them, and a restart must not remove that.
void Journal::DropHeldAhead() {
  heldAhead_.clear();
  markedAhead_.clear();
  madeSinceOutsideWriter_ = 0;
}

std::string Journal::AsideName(const std::string& name) {
  return platform::PendingName(name) + kSentSuffix;
}

int Journal::RemoveAtOnce(const std::string& name) {
  const std::string aside = AsideName(name);
  if (const int err = platform::RenameNoReplace(name, aside)) return err;
  message_.removals.push_back(aside);
  NoteStagedName(aside);
  messageAsides_.emplace_back(aside, name);
  places_.insert(platform::DirectoryOfName(aside));
  return 0;
}

void Journal::NotePlace(const std::string& name) {
  places_.insert(name);
  places_.insert(platform::DirectoryOfName(name));
}

void Journal::NoteStagedName(const std::string& name) {
  messageNameHashes_.insert(std::hash<std::string>()(name));
}

bool Journal::MayBeStaged(const std::string& name) const {
  const std::size_t hash = std::hash<std::string>()(name);
  return messageNameHashes_.count(hash) != 0 || groupNameHashes_.count(hash) != 0;
}

bool Journal::RemovalStaged(const std::string& name) const {
  if (!MayBeStaged(name)) return false;
  for (const JournalEffects* fx : {&group_, &message_}) {
    if (std::find(fx->removals.begin(), fx->removals.end(), name) != fx->removals.end()) {
      return true;
    }
  }
  return false;
}

std::string Journal::StagedRenameSource(const std::string& final) const {
  if (!MayBeStaged(final)) return {};
  for (const JournalEffects* fx : {&message_, &group_}) {
    for (auto it = fx->renames.rbegin(); it != fx->renames.rend(); ++it) {
      if (it->final == final) return it->pending;
    }
  }
  return {};
}

void Journal::OverlayStagedWrites(const std::string& file, std::uint64_t offset, std::size_t size,
                                  std::string& bytes) const {
  for (const StagedWrites* staged : {&groupWrites_, &messageWrites_}) {
    const auto found = staged->find(file);
    if (found != staged->end()) LayOver(found->second, offset, size, bytes);
  }
}

bool Journal::StagedBytes(const std::string& file, std::uint64_t offset, std::size_t size,
                          std::string& bytes) const {
  const std::uint64_t end = offset + size;
  // The message's writes are newer than the group's.
  for (const StagedWrites* staged : {&messageWrites_, &groupWrites_}) {
    const auto found = staged->find(file);
    if (found == staged->end()) continue;
    const std::map<std::uint64_t, std::string>& writes = found->second;
    auto it = writes.lower_bound(offset);
    if (it != writes.end() && it->first == offset && it->second.size() == size) {
      bytes = it->second;
      return true;
    }
    // Any other write that reaches into the bytes: read and lay over.
    if (it != writes.end() && it->first < end) return false;
    if (it != writes.begin() && std::prev(it)->first + std::prev(it)->second.size() > offset) {
      return false;
    }
  }
  return false;
}

std::uint64_t Journal::StagedLength(const std::string& file, std::uint64_t length) const {
  return std::max({length, EndOfWrites(groupWrites_, file), EndOfWrites(messageWrites_, file)});
}

void Journal::CompleteMessage(std::uint64_t end, const std::string& resumeState) {
  JournalEffects& message = message_;
  if (logName_.empty()) message.logBytes.clear();  // no log attached
  if (!message.logBytes.empty()) {
    if (group_.logBytes.empty()) {
      group_.logName = logName_;
      group_.logOffset = logEnd_;
    }
    logEnd_ += message.logBytes.size();
    groupBytes_ += message.logBytes.size();
  }
  Append(group_, message);
  groupNameHashes_.merge(messageNameHashes_);
  messageNameHashes_.clear();
  for (auto& [file, writes] : messageWrites_) {
    for (auto& [offset, bytes] : writes) {
      groupBytes_ += bytes.size();
      groupWrites_[file][offset] = std::move(bytes);
    }
  }
  message_ = JournalEffects();
  messageWrites_.clear();
  if (replies_) {
    for (const std::size_t bit : messageReplies_) replies_->names.set(bit);
  }
  messageReplies_.clear();
  messageReplyNames_.clear();
  messageAsides_.clear();
  messageMarks_.clear();  // their removals joined the group's
  groupMade_.insert(groupMade_.end(), messageMade_.begin(), messageMade_.end());
  messageMade_.clear();
  ++groupMessages_;
  if (current_ >= 0) {
    JournalInput& input = inputs_[static_cast<std::size_t>(current_)];
    input.handled = end;
    input.begunCommands.clear();
    input.resumeState = resumeState;
    input.stateFormat = 2;
    input.endsHere = 0;
  }
}

void Journal::DropMessage() {
  message_ = JournalEffects();
  messageNameHashes_.clear();
  messageWrites_.clear();
  messageReplies_.clear();
  for (std::string& name : messageReplyNames_) {
    droppedReplies_.push_back(std::move(name));
  }
  messageReplyNames_.clear();
  for (auto& aside : messageAsides_) droppedAsides_.push_back(std::move(aside));
  messageAsides_.clear();
  for (const std::string& made : messageMade_) {
    droppedReplies_.push_back(made);  // deleted by the caller
    droppedMade_.push_back(made);     // and by a restart, should that fail
  }
  messageMade_.clear();
  // The marks after their files (a restart removes a dropped name's mark).
  for (std::string& mark : messageMarks_) droppedReplies_.push_back(std::move(mark));
  messageMarks_.clear();
  DropHeldAhead();
}

void Journal::NoteFailedEnd() {
  if (current_ < 0) return;
  ++inputs_[static_cast<std::size_t>(current_)].endsHere;
  endNoted_ = true;
}

std::vector<std::pair<std::string, std::string>> Journal::TakeDroppedAsides() {
  std::vector<std::pair<std::string, std::string>> dropped = std::move(droppedAsides_);
  droppedAsides_.clear();
  return dropped;
}

std::vector<std::string> Journal::TakeDroppedReplies() {
  std::vector<std::string> dropped = std::move(droppedReplies_);
  droppedReplies_.clear();
  return dropped;
}

int Journal::CommitIfDue() {
  if (groupMessages_ < policy_.messages && groupBytes_ < policy_.bytes) {
    return 0;
  }
  return Commit();
}

int Journal::Commit() {
  const Busy busy(*this);
  if (!busy.Entered()) return EBUSY;
  if (broken_) return EIO;
  if (groupMessages_ == 0 && !endNoted_) return 0;
  for (JournalInput& input : inputs_) {
    if (const int err = ExtendHash(input)) return err;  // before anything is staged away
  }
  if (const int err = SyncWhatIsNeeded()) return err;
  JournalEffects fx = std::move(group_);
  for (auto& [file, writes] : groupWrites_) {
    for (auto& [offset, bytes] : writes) {
      // Records that follow each other (new users appended) are one write.
      if (!fx.writes.empty()) {
        JournalWrite& last = fx.writes.back();
        if (last.file == file && last.offset + last.bytes.size() == offset) {
          last.bytes += bytes;
          continue;
        }
      }
      fx.writes.push_back({file, offset, std::move(bytes)});
    }
  }
  group_ = JournalEffects();
  groupNameHashes_.clear();
  groupWrites_.clear();
  groupMessages_ = 0;
  groupBytes_ = 0;
  // The record counts their messages as handled: a restart keeps them.
  groupMade_.clear();
  if (const int err = AppendRecord(fx)) return err;
  if (const int err = ApplyEffects(fx, applied_)) {
    broken_ = true;  // the restart applies the record again
    return err;
  }
  recorded_.effects = std::move(fx);
  return fileBytes_ > kRewriteBytes ? Rewrite() : 0;
}

int Journal::BeforeOutsideWriter(const std::vector<std::string>& foreseen) {
  DropHeldAhead();
  if (const int err = Commit()) return err;
  const Busy busy(*this);
  if (!busy.Entered()) return EBUSY;
  if (broken_) return EIO;
  // Names free now, with no aside and no mark: the record that seals the
  // group lists them, so that the first held file under one after the
  // writer needs no record of its own.
  for (const std::string& name : foreseen) {
    bool free = true;
    for (const std::string& taken : {name, AsideName(name), MarkName(name)}) {
      if (platform::Inspect(taken).kind != platform::EntryKind::kMissing) free = false;
    }
    if (!free) continue;
    markedAhead_.insert(name);
    // A free name has no mark: a mark is made right before its file, and
    // every restart removes the marks the last record lists.
    for (std::string& next : FreeHeldNamesAfter(name, kMarkedAfter)) {
      markedAhead_.insert(std::move(next));
    }
  }
  // A marked name the record lists and the run does not foresee now is
  // harmless: without its mark a restart leaves the name alone.
  const bool marksRecorded = std::includes(recordedMarked_.begin(), recordedMarked_.end(),
                                           markedAhead_.begin(), markedAhead_.end());
  return lastRecordHasEffects_ || UnmadeNamesRecorded() || !marksRecorded ? Seal() : 0;
}

int Journal::BeginCommand(std::uint64_t lineOffset) {
  DropHeldAhead();
  if (const int err = Commit()) return err;
  const Busy busy(*this);
  if (!busy.Entered()) return EBUSY;
  if (broken_ || current_ < 0) return EIO;
  inputs_[static_cast<std::size_t>(current_)].begunCommands.push_back(lineOffset);
  return Seal();
}

bool CommandBegun(const ResumePoint& point, std::uint64_t lineOffset) {
  return std::find(point.begunCommands.begin(), point.begunCommands.end(), lineOffset) !=
         point.begunCommands.end();
}

int Journal::FinishInput() {
  return Commit();
}

int Journal::ForgetInput(const std::string& input) {
  const Busy busy(*this);
  if (!busy.Entered()) return EBUSY;
  if (broken_) return EIO;
  DropHeldAhead();
  places_.insert(platform::DirectoryOfName(input));
  std::erase_if(inputs_, [&input](const JournalInput& known) { return known.name == input; });
  current_ = -1;
  return Seal();
}

void Journal::DropInput(const std::string& input) {
  places_.insert(platform::DirectoryOfName(input));
  std::erase_if(inputs_, [&input](const JournalInput& known) { return known.name == input; });
  current_ = -1;
  inputsDropped_ = true;
}

int Journal::Close() {
  const Busy busy(*this);
  if (!busy.Entered()) return EBUSY;
  if (broken_) return EIO;
  // Every reply is committed: the numbers taken and not used leave the
  // journal, so that a restart leaves whatever is put under them later.
  const bool mayMakeLeft = replies_ && replies_->mayMake && replies_->mayMake->any();
  if (mayMakeLeft) replies_->mayMake->reset();
  DropHeldAhead();
  return inputsDropped_ || mayMakeLeft || UnmadeNamesRecorded() ? Seal() : 0;
}

}  // namespace krv
