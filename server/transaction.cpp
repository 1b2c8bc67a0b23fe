// The transaction of the message in progress (see transaction.h): each
// effect staged on the run's journal, with the bookkeeping of what the run
// keeps of the station.
#include "server/transaction.h"

#include <cerrno>

#include "journal/journal.h"
#include "platform/durable_ops.h"
#include "platform/hidden_files.h"
#include "platform/whole_files.h"
#include "server/kept_files.h"
#include "server/or_fail.h"
#include "server/reply_numbers.h"
#include "server/run_files.h"
#include "support/file_exists.h"

namespace krv {

namespace {

void OrFailJournal(int err, const Journal& journal) {
  OrFail(err, "cannot write the journal", journal.name());
}

}  // namespace

std::string MessageTransaction::NextReplyName(const std::string& outputDir) {
  std::string name = NextReplyFileName(outputDir, files_.replyNumbers);
  const Int16 number = files_.replyNumbers.last;
  if (journal_.RepliesTabled(outputDir) && !journal_.ReplyMayBeMade(ReplyNumberBit(number))) {
    const JournalReplyTable* table = journal_.ReplyTable();
    const std::size_t taken = table != nullptr && table->mayMake ? table->mayMake->count() : 0;
    OrFailJournal(journal_.MayMakeReplies(NumbersToTake(
                      files_.replyNumbers, number, taken,
                      [this](std::size_t bit) { return journal_.ReplyMayBeMade(bit); })),
                  journal_);
  }
  return name;
}

void MessageTransaction::CreateReply(platform::TextWriter& out, const std::string& outputDir,
                                     const std::string& name) {
  const std::string pending = platform::PendingName(name);
  const int err = journal_.RepliesTabled(outputDir) ? out.CreateHidden(name, pending)
                                                    : out.CreatePending(pending);
  OrFail(err, "cannot create the reply", name);
}

void MessageTransaction::CompleteReply(platform::TextWriter& out, const std::string& outputDir,
                                       const std::string& name) {
  if (journal_.RepliesTabled(outputDir)) {
    // Kept by a restart once its message is committed, removed before.
    OrFail(out.CloseAs(name), "cannot complete the reply", name);
    journal_.StageReply(name, ReplyNameBits(outputDir, name));
  } else {
    const std::string pending = platform::PendingName(name);
    OrFail(out.CloseAsPending(pending), "cannot complete the reply", name);
    journal_.StageRename(pending, name);
  }
  NoteRunChange(files_, name, RunChange::kMade);
}

void MessageTransaction::CreateHeldFile(platform::TextWriter& out, const std::string& name) {
  OrFailJournal(journal_.BeforeMaking(name), journal_);
  OrFail(out.CreateHidden(name, platform::PendingName(name)), "cannot create the reply", name);
}

void MessageTransaction::CompleteHeldFile(platform::TextWriter& out, const std::string& name) {
  OrFail(out.CloseAs(name), "cannot complete the reply", name);
  NoteRunChange(files_, name, RunChange::kMade);
}

std::string MessageTransaction::HeldFileAsSeen(const std::string& held) const {
  // One sent earlier in the group is as good as gone; one made earlier and
  // still under its pending name is there.
  if (journal_.RemovalStaged(held)) return {};
  std::string source = journal_.StagedRenameSource(held);
  if (source.empty() && FileExists(held)) source = held;
  return source;
}

int MessageTransaction::SendHeldFile(const std::string& source, const std::string& held,
                                     const std::string& outputDir, const std::string& reply) {
  const std::string pending = platform::PendingName(reply);
  // Where the journal tables the folder's replies, the copy is linked under
  // its own name once whole, never replacing a file, as CreateReply's
  // replies are: the rest of the run sees it at once, and a restart removes
  // it until its message is committed. Elsewhere it waits under its pending
  // name and gets its name with the commit.
  const bool tabled = journal_.RepliesTabled(outputDir);
  const int err = tabled ? platform::CopyFileHidden(source, reply, pending)
                         : platform::CopyFile(source, pending);
  if (err != 0) {
    (void)platform::DeleteFile(pending);  // the held file stays, for the next run to send
    return err;
  }
  if (tabled) {
    journal_.StageReply(reply, ReplyNameBits(outputDir, reply));
  } else {
    journal_.StageRename(pending, reply);
  }
  // The held file goes with the commit.
  if (source == held) {
    // Gone at once for the rest of the run (listings, numbering, batch
    // files): set aside under its sent name, removed with the commit,
    // given its name back by a rollback or a restart that finds it
    // uncommitted.
    OrFail(journal_.RemoveAtOnce(held), "cannot set aside the held file", held);
    NoteRunChange(files_, held, RunChange::kDeleted);
  } else {
    journal_.StageRemoval(held);  // made in this group, still pending
  }
  NoteRunChange(files_, reply, RunChange::kMade);
  return 0;
}

void MessageTransaction::WriteRecord(const std::string& file, std::uint64_t offset,
                                     const std::string& bytes) {
  journal_.StageWrite(file, offset, bytes);
}

void MessageTransaction::LayOverRecords(const std::string& file, std::uint64_t offset,
                                        std::size_t size, std::string& bytes) const {
  journal_.OverlayStagedWrites(file, offset, size, bytes);
}

std::uint64_t MessageTransaction::RecordFileLength(const std::string& file,
                                                   std::uint64_t length) const {
  return journal_.StagedLength(file, length);
}

bool MessageTransaction::RecordsCover(const std::string& file, std::uint64_t offset,
                                      std::size_t size, std::string& bytes) const {
  return journal_.StagedBytes(file, offset, size, bytes);
}

void MessageTransaction::RemoveSpoolFile(const std::string& name) {
  DeleteOrFail(name);
  NoteRunChange(files_, name, RunChange::kDeleted);
}

bool MessageTransaction::Removed(const std::string& name) const {
  return journal_.RemovalStaged(name);
}

void MessageTransaction::AppendLog(const std::string& line) {
  if (journal_.LogAttached()) journal_.StageLog(line + "\r\n");
}

void MessageTransaction::WriteUploadedFile(const std::string& name,
                                           const std::vector<std::string>& lines) {
  OrFailJournal(journal_.BeforeOutsideWriter(), journal_);
  platform::TextWriter file;
  OrFail(file.Create(name), "cannot create the uploaded file", name);
  for (const std::string& line : lines) file.WriteLine(line);
  file.Close();
  journal_.NotePlace(name);  // durable before the message counts as handled
  DropKeptFiles(files_);     // the file may be a template or the register
}

platform::StartResult MessageTransaction::RunBatchFile(const std::string& batch,
                                                       const std::vector<std::string>& args) {
  OrFailJournal(journal_.BeforeOutsideWriter(), journal_);
  const platform::StartResult result = platform::RunBatchFile(batch, args);
  DropKeptFiles(files_);  // the operator's batch file may have written any file
  return result;
}

void MessageTransaction::RunCommandLine(std::uint64_t lineOffset, const std::string& line) {
  OrFailJournal(journal_.BeginCommand(lineOffset), journal_);
  (void)platform::RunCommandLine(line);
  DropKeptFiles(files_);  // the command may have written any file
}

void MessageTransaction::SetAsideMessage(const std::string& rejected, const std::string& text) {
  std::uint64_t length = 0;
  const int lengthErr = platform::FileLength(rejected, length);
  if (lengthErr != ENOENT) OrFail(lengthErr, "cannot write the set-aside message", rejected);
  journal_.StageWrite(rejected, journal_.StagedLength(rejected, length), text);
}

void MessageTransaction::Complete(std::uint64_t end, const std::string& state) {
  journal_.CompleteMessage(end, state);
}

void MessageTransaction::CommitIfDue() {
  // Held files sent by S are deleted when their group is committed: only
  // then can what the run keeps of their folder be out of date.
  std::vector<std::string> removals;
  if (journal_.CommitDue()) removals = journal_.GroupRemovals();
  OrFailJournal(journal_.CommitIfDue(), journal_);
  if (journal_.GroupRemovals().empty()) {
    for (const std::string& name : removals) NoteRunChange(files_, name, RunChange::kDeleted);
  }
}

void MessageTransaction::Drop() {
  journal_.DropMessage();
}

void MessageTransaction::UndoDropped() {
  // What the dropped messages removed comes back (a restart would do it),
  // before what they made goes (a file made and set aside by S goes too).
  for (const auto& [aside, name] : journal_.TakeDroppedAsides()) {
    (void)platform::RenameIfAbsent(aside, name);
  }
  // A reply is linked under its name (a copy S made too), or still under
  // its pending name when naming it failed; the numbering gave the number
  // only when neither existed.
  for (const std::string& reply : journal_.TakeDroppedReplies()) {
    (void)platform::DeleteFile(reply);
    (void)platform::DeleteFile(platform::PendingName(reply));
  }
  DropKeptFiles(files_);
}

}  // namespace krv
