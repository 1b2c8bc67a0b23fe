// The journal KRV.JNL: how far each input mail file has been handled, so
// that every message is answered once whatever ends the run.
//
// A message's effects are staged while it is handled: replies of the
// output directory are linked under their own names at once and their
// numbers noted (S's copies of held files too), those of a folder without a
// table are written under their pending names,
// register records and log lines are kept here, removals are noted. CompleteMessage closes the
// message; a group of completed messages is committed together:
//
//   1. one flush of the places the staged files lie on (and of what the
//      previous commit applied),
//   2. one record appended to KRV.JNL and synced: the new handled points,
//      and every effect still to make (pending -> final renames, record
//      images with their offsets, the log bytes with their offset, the
//      removals), and the table of the replies that committed messages made,
//   3. the record applied. Applying is idempotent, so a restart may apply
//      the last record again.
//
// OpenJournal replays the last whole record (a torn one is ignored), and
// then writes the journal anew as one record with nothing left to apply.
// What is staged but not in a record is not an effect: the run that
// resumes removes the pending names and the replies that the last record's
// table does not hold, under the numbers the record says the run took
// (MayMakeReplies), and handles those messages again.
//
// The records are journal/record.h, their bytes journal/record_codec.h
// (both included here for the journal's callers), and the applying of a
// record's effects journal/apply.h.
//
// The journal is used under the station lock only. Every operation gives 0
// or the errno of the failure; after a failure while committing, the
// journal refuses every later commit of the run (`broken`) so that nothing
// is applied that a restart could not see.
#ifndef KRV_JOURNAL_JOURNAL_H_
#define KRV_JOURNAL_JOURNAL_H_

#include <bitset>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "journal/record.h"
#include "journal/record_codec.h"
#include "journal/station_names.h"
#include "support/fixed_names.h"

namespace krv {

// When a group is committed without a barrier asking for it.
// A commit costs two flushes to stable storage, and a flush of a file
// system that others write to takes tens of milliseconds: a group is large
// enough that its flushes stay a small part of the work of its messages.
// More messages than one output directory can take replies for (about
// 42,700), so that a run's flush of its replies is one flush, as a run
// without the journal would make; the bytes bound keeps a group's staged
// records and log lines in memory small.
struct GroupPolicy {
  std::size_t messages = 65536;
  std::size_t bytes = 4 << 20;  // of record images and log bytes
};

// Where the pass over an input starts.
struct ResumePoint {
  std::uint64_t offset = 0;
  std::vector<std::uint64_t> begunCommands;
  std::string resumeState;
  int stateFormat = 2;         // as JournalInput's
  std::uint64_t endsHere = 0;  // as JournalInput's
  // The journal knew the file, but its bytes up to the handled point differ
  // (or the file is shorter): it is handled from its first message.
  bool differs = false;
};
bool CommandBegun(const ResumePoint& point, std::uint64_t lineOffset);

class Journal {
 public:
  // Writes of a file by offset, as the group and the message stage them.
  using StagedWrites = std::map<std::string, std::map<std::uint64_t, std::string>>;

  // Reads KRV.JNL (none is an empty journal), applies its last whole record
  // again, flushes what that touched and rewrites the journal as one record
  // with nothing to apply. The caller then removes pending names left behind.
  // A last record that names anything but the station's own files
  // (`station`, journal/station_names.h) is refused: nothing of it is
  // made, the journal stays as it is, and refusal() names the file.
  [[nodiscard]] int Open(const StationNames& station, const std::string& name = kJournalName);

  const std::string& name() const { return name_; }
  // Why Open refused the journal, or the empty text (a failure of the
  // file system, or none).
  const std::string& refusal() const { return refusal_; }
  void SetPolicy(const GroupPolicy& policy) { policy_ = policy; }
  // A commit failed: nothing more is committed in this run.
  bool broken() const { return broken_; }
  // A commit is under way (an end of the run that comes in the middle of one).
  bool busy() const { return busy_; }
  // The inputs the next record will hold.
  const std::vector<JournalInput>& inputs() const { return inputs_; }

  // Makes `input` the current input file and tells where its pass starts.
  [[nodiscard]] int StartInput(const std::string& input, ResumePoint& point);

  // LOG.SV, whose current end the staged log bytes go after. Lines written
  // to it directly (the start line, the cause of an end) may come before.
  [[nodiscard]] int AttachLog(const std::string& logName);
  bool LogAttached() const { return !logName_.empty(); }

  // Staging, for the message in progress.
  void StageRename(const std::string& pending, const std::string& final);
  // Writes of one file are records: those at one offset have one size and
  // none overlaps another.
  void StageWrite(const std::string& file, std::uint64_t offset, const std::string& bytes);
  void StageLog(const std::string& bytes);
  void StageRemoval(const std::string& name);
  // Removes `name` for the rest of the run at once: renamed to
  // AsideName(name), removed with the message's commit. When the message is
  // dropped, TakeDroppedAsides gives the pair back; a restart that finds
  // the aside of a message not handled gives it its name back, unless the
  // file was made by such a message too (then both go).
  [[nodiscard]] int RemoveAtOnce(const std::string& name);
  // "." + the name + ".sent", in its folder: no held or pending name.
  static std::string AsideName(const std::string& name);
  // A reply linked under its own name `name` at once, which names the
  // numbers `bits` of the reply table: kept by a restart once its message is
  // committed, removed before that.
  void StageReply(const std::string& name, const std::vector<std::size_t>& bits);
  // The reply table of the output directory `prefix`, as the run found it
  // once the replies of uncommitted messages were removed; RecordReplyTable
  // makes it the durable one before any reply is linked.
  void SetReplyTable(const std::string& prefix, const std::bitset<65536>& names);
  [[nodiscard]] int RecordReplyTable();
  // Before a reply (or its pending name) under a number of `bits` may exist:
  // a record holds durably that the messages after the handled points may
  // make them (one append and sync, no flush of the folders: the record is
  // the last one again, with the numbers added), so that a restart that
  // finds such a name not in the table removes it. Names under the numbers
  // of no such record are never removed. Needs the table (RepliesTabled).
  [[nodiscard]] int MayMakeReplies(const std::vector<std::size_t>& bits);
  // Whether MayMakeReplies holds `bit` already.
  bool ReplyMayBeMade(std::size_t bit) const;
  // The run keeps no table (its output folder cannot be read).
  void DropReplyTable() { replies_.reset(); }
  // The table every record holds, or none.
  const JournalReplyTable* ReplyTable() const { return replies_ ? &*replies_ : nullptr; }
  // Whether replies under `prefix` are kept by the table (else they are
  // written under their pending names and renamed at the commit).
  bool RepliesTabled(const std::string& prefix) const;
  // Before the message in progress makes the file `name` under its own
  // name at once (a held file): a record holds durably that a message after
  // the handled points may make it, so that a restart that finds it there
  // removes it (and its aside) until a record counts the message as handled.
  // That record is the last one again with the name added (one append and
  // sync, no commit and no flush of the folders), and none is needed when
  // the last record holds the name already: after the first held file made
  // since the last outside writer, the record also holds the next free
  // numbers of the same callsign (as many as made since, at most 64). The
  // names not made leave the records before an outside writer runs, so a
  // restart never removes what it wrote. The file's folder is flushed with
  // the commit that counts the message.
  [[nodiscard]] int BeforeMaking(const std::string& name);
  // Whether the records hold that a message after the handled points may
  // make `name` (BeforeMaking then needs no record).
  bool MakingRecorded(const std::string& name) const { return recordedMade_.count(name) != 0; }
  // A file written directly whose bytes the next record relies on (U).
  void NotePlace(const std::string& name);

  // What a reader of the staged state sees: a staged removal; the `size`
  // bytes at `offset` of `file`, given `bytes` as read from the file (fewer
  // at its end), with the staged writes laid over them and past the file's
  // end; and the length of `file` (now `length` bytes) once they are made.
  bool RemovalStaged(const std::string& name) const;
  // The removals staged by the completed messages not yet committed.
  const std::vector<std::string>& GroupRemovals() const { return group_.removals; }
  // The pending name of a file staged to be renamed to `final` (a held file
  // made earlier in the group), or the empty text.
  std::string StagedRenameSource(const std::string& final) const;
  void OverlayStagedWrites(const std::string& file, std::uint64_t offset, std::size_t size,
                           std::string& bytes) const;
  std::uint64_t StagedLength(const std::string& file, std::uint64_t length) const;
  // True when the newest staged write covering the `size` bytes of `file`
  // from `offset` is one write of exactly those bytes (then in `bytes`), so
  // that reading the file and laying the writes over it gives them too.
  bool StagedBytes(const std::string& file, std::uint64_t offset, std::size_t size,
                   std::string& bytes) const;

  // The message in progress is complete: its effects join the group, and the
  // current input is handled up to `end`, with `resumeState` carried.
  void CompleteMessage(std::uint64_t end, const std::string& resumeState);
  // Forgets what the message in progress staged (a handled failure ends it);
  // the replies it linked are kept for TakeDroppedReplies.
  void DropMessage();
  // The run ends with a failure at the current input's handled point: the
  // next commit (the exit handler's) records one more end there, even with
  // no message completed.
  void NoteFailedEnd();
  // The replies of the messages DropMessage forgot: no record keeps them.
  std::vector<std::string> TakeDroppedReplies();
  // The files RemoveAtOnce set aside for the messages DropMessage forgot,
  // to be given their names back: (aside, name).
  std::vector<std::pair<std::string, std::string>> TakeDroppedAsides();

  // Whether CommitIfDue commits the group now.
  bool CommitDue() const {
    return groupMessages_ >= policy_.messages || groupBytes_ >= policy_.bytes;
  }
  // Commits the group when the policy says so.
  [[nodiscard]] int CommitIfDue();
  // Commits the group (nothing to do for an empty one).
  [[nodiscard]] int Commit();

  // Before anything runs that may write station files the journal does not
  // know (U, PROCESS.BAT of D and P): the group is committed and applied,
  // and the last record has nothing to apply, so that a restart never
  // writes an older effect over what that writer made.
  //
  // `foreseen`: held names the run may make after the writer (PROCESS.BAT's
  // spool held for its sender). Each that is free now (no file, aside or
  // mark), and the free names of its callsign that follow (a few), go into
  // that record as marked: BeforeMaking of one needs no record, but makes
  // its mark (MarkName) first, and a restart removes a marked name (and
  // its aside) only where the mark is there, so never a file the writer
  // made under it (docs/journal.md, section 3).
  [[nodiscard]] int BeforeOutsideWriter(const std::vector<std::string>& foreseen = {});
  // "." + the name + ".made", in its folder: the mark of a held file made
  // under a name foreseen across an outside writer, until its commit.
  static std::string MarkName(const std::string& name);
  // Before the "!" command line at `lineOffset` of the message in progress
  // runs: as BeforeOutsideWriter, and the journal durably holds that it has
  // begun, so a resumed run never runs it again.
  [[nodiscard]] int BeginCommand(std::uint64_t lineOffset);

  // After the current input's last message: everything is committed and
  // applied. The caller then deletes the file and calls ForgetInput.
  [[nodiscard]] int FinishInput();
  // The deleted input leaves the journal once its deletion is durable.
  [[nodiscard]] int ForgetInput(const std::string& input);
  // The same without a record of its own: the next record omits the input,
  // and the deletion is flushed with that record's places. Until then the
  // last record still names the input, handled to its end: a restart that
  // finds the file gone forgets it (Open), one that finds it there (the
  // deletion lost) handles nothing of it.
  void DropInput(const std::string& input);
  // At the normal end of a run: a record without the inputs dropped since
  // the last one, so that the next run does not take a new file of the same
  // name for a changed one. Nothing to do when none was dropped.
  [[nodiscard]] int Close();

 private:
  class Busy;
  int SyncWhatIsNeeded();
  int AppendRecord(const JournalEffects& fx);
  int AppendLastRecordAgain();
  bool UnmadeNamesRecorded() const;
  int Rewrite();
  int Seal();

  std::string name_ = kJournalName;
  std::string refusal_;
  GroupPolicy policy_;
  std::uint64_t sequence_ = 0;   // of the last record written
  std::uint64_t fileBytes_ = 0;  // KRV.JNL's length, for its rewrite
  bool broken_ = false;
  bool busy_ = false;
  bool lastRecordHasEffects_ = false;  // applied, but maybe not durable
  bool inputsDropped_ = false;         // since the last record (DropInput)
  bool endNoted_ = false;              // since the last record (NoteFailedEnd)

  // The state the next record will hold; `current_` indexes it.
  std::vector<JournalInput> inputs_;
  int current_ = -1;

  // Completed messages not yet committed, and the message in progress.
  // Their record writes are kept by file and offset (for the reads laid
  // over), the other effects in `group_` and `message_`.
  JournalEffects group_;
  StagedWrites groupWrites_;
  std::size_t groupMessages_ = 0;
  std::size_t groupBytes_ = 0;
  JournalEffects message_;
  StagedWrites messageWrites_;
  // Hashes of the names the group and the message remove and rename to:
  // a reader of the staged state looks through them only on a match.
  std::unordered_set<std::size_t> groupNameHashes_;
  std::unordered_set<std::size_t> messageNameHashes_;
  bool MayBeStaged(const std::string& name) const;
  void NoteStagedName(const std::string& name);
  // Places that must be durable before the next record, and places the
  // last commit applied to (durable with the next flush).
  std::set<std::string> places_;
  std::set<std::string> applied_;

  std::string logName_;
  std::uint64_t logEnd_ = 0;  // LOG.SV's length once everything staged is in

  // What every record holds of the output directory (none: a restart
  // removes no reply). The replies of the message in progress join it when
  // the message is complete.
  std::optional<JournalReplyTable> replies_;
  std::vector<std::size_t> messageReplies_;
  std::vector<std::string> messageReplyNames_;
  std::vector<std::string> droppedReplies_;
  std::vector<std::pair<std::string, std::string>> messageAsides_;
  // Files made at once (BeforeMaking) by the message in progress, by the
  // completed messages of the group and by the messages dropped, and the
  // free names of the same callsigns the run may make next: every record
  // lists them. `recordedMade_` is what the last record lists.
  std::vector<std::string> messageMade_;
  std::vector<std::string> groupMade_;
  std::vector<std::string> droppedMade_;
  std::set<std::string> heldAhead_;
  std::set<std::string> recordedMade_;
  // Names foreseen across an outside writer and not made yet, what the
  // last record lists of them, and the marks the message in progress made.
  std::set<std::string> markedAhead_;
  std::set<std::string> recordedMarked_;
  std::vector<std::string> messageMarks_;
  std::vector<std::string> MarkedNames() const;
  std::size_t madeSinceOutsideWriter_ = 0;
  std::vector<std::string> MadeNames() const;
  void DropHeldAhead();
  std::vector<std::pair<std::string, std::string>> droppedAsides_;

  // What the last record holds, as MayMakeReplies writes it again.
  struct LastRecord {
    std::vector<JournalInput> inputs;
    JournalEffects effects;
    std::optional<std::bitset<65536>> names;
  };
  LastRecord recorded_;
  void NoteRecorded(const JournalEffects& fx);
};

}  // namespace krv

#endif  // KRV_JOURNAL_JOURNAL_H_
