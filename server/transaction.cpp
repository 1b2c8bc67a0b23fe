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
  Journal& journal = files_.journal;
  const Int16 number = files_.replyNumbers.last;
  if (journal.RepliesTabled(outputDir) && !journal.ReplyMayBeMade(ReplyNumberBit(number))) {
    const JournalReplyTable* table = journal.ReplyTable();
    const std::size_t taken = table != nullptr && table->mayMake ? table->mayMake->count() : 0;
    OrFailJournal(journal.MayMakeReplies(NumbersToTake(
                      files_.replyNumbers, number, taken,
                      [&journal](std::size_t bit) { return journal.ReplyMayBeMade(bit); })),
                  journal);
  }
  return name;
}

void MessageTransaction::CreateReply(platform::TextWriter& out, const std::string& outputDir,
                                     const std::string& name) {
  const std::string pending = platform::PendingName(name);
  const int err = files_.journal.RepliesTabled(outputDir) ? out.CreateHidden(name, pending)
                                                          : out.CreatePending(pending);
  OrFail(err, "cannot create the reply", name);
}

void MessageTransaction::CompleteReply(platform::TextWriter& out, const std::string& outputDir,
                                       const std::string& name) {
  Journal& journal = files_.journal;
  if (journal.RepliesTabled(outputDir)) {
    // Kept by a restart once its message is committed, removed before.
    OrFail(out.CloseAs(name), "cannot complete the reply", name);
    journal.StageReply(name, ReplyNameBits(outputDir, name));
  } else {
    const std::string pending = platform::PendingName(name);
    OrFail(out.CloseAsPending(pending), "cannot complete the reply", name);
    journal.StageRename(pending, name);
  }
  NoteRunChange(files_, name, RunChange::kMade);
}

void MessageTransaction::CreateHeldFile(platform::TextWriter& out, const std::string& name) {
  OrFailJournal(files_.journal.BeforeMaking(name), files_.journal);
  OrFail(out.CreateHidden(name, platform::PendingName(name)), "cannot create the reply", name);
}

void MessageTransaction::CompleteHeldFile(platform::TextWriter& out, const std::string& name) {
  OrFail(out.CloseAs(name), "cannot complete the reply", name);
  NoteRunChange(files_, name, RunChange::kMade);
}

std::string MessageTransaction::HeldFileAsSeen(const std::string& held) const {
  const Journal& journal = files_.journal;
  // One sent earlier in the group is as good as gone; one made earlier and
  // still under its pending name is there.
  if (journal.RemovalStaged(held)) return {};
  std::string source = journal.StagedRenameSource(held);
  if (source.empty() && FileExists(held)) source = held;
  return source;
}

int MessageTransaction::SendHeldFile(const std::string& source, const std::string& held,
                                     const std::string& outputDir, const std::string& reply) {
  Journal& journal = files_.journal;
  const std::string pending = platform::PendingName(reply);
  if (const int err = platform::CopyFile(source, pending)) {
    (void)platform::DeleteFile(pending);  // the held file stays, for the next run to send
    return err;
  }
  // The copy gets its name and the held file goes with the commit.
  journal.StageRename(pending, reply);
  if (journal.RepliesTabled(outputDir)) journal.StageReply(reply, ReplyNameBits(outputDir, reply));
  if (source == held) {
    // Gone at once for the rest of the run (listings, numbering, batch
    // files): set aside under its sent name, removed with the commit,
    // given its name back by a rollback or a restart that finds it
    // uncommitted.
    OrFail(journal.RemoveAtOnce(held), "cannot set aside the held file", held);
    NoteRunChange(files_, held, RunChange::kDeleted);
  } else {
    journal.StageRemoval(held);  // made in this group, still pending
  }
  NoteRunChange(files_, reply, RunChange::kMade);
  return 0;
}

void MessageTransaction::WriteRecord(const std::string& file, std::uint64_t offset,
                                     const std::string& bytes) {
  files_.journal.StageWrite(file, offset, bytes);
}

void MessageTransaction::LayOverRecords(const std::string& file, std::uint64_t offset,
                                        std::size_t size, std::string& bytes) const {
  files_.journal.OverlayStagedWrites(file, offset, size, bytes);
}

std::uint64_t MessageTransaction::RecordFileLength(const std::string& file,
                                                   std::uint64_t length) const {
  return files_.journal.StagedLength(file, length);
}

bool MessageTransaction::RecordsCover(const std::string& file, std::uint64_t offset,
                                      std::size_t size, std::string& bytes) const {
  return files_.journal.StagedBytes(file, offset, size, bytes);
}

void MessageTransaction::RemoveSpoolFile(const std::string& name) {
  DeleteOrFail(name);
  NoteRunChange(files_, name, RunChange::kDeleted);
}

bool MessageTransaction::Removed(const std::string& name) const {
  return files_.journal.RemovalStaged(name);
}

void MessageTransaction::AppendLog(const std::string& line) {
  if (files_.journal.LogAttached()) files_.journal.StageLog(line + "\r\n");
}

void MessageTransaction::WriteUploadedFile(const std::string& name,
                                           const std::vector<std::string>& lines) {
  Journal& journal = files_.journal;
  OrFailJournal(journal.BeforeOutsideWriter(), journal);
  platform::TextWriter file;
  OrFail(file.Create(name), "cannot create the uploaded file", name);
  for (const std::string& line : lines) file.WriteLine(line);
  file.Close();
  journal.NotePlace(name);  // durable before the message counts as handled
  DropKeptFiles(files_);    // the file may be a template or the register
}

platform::StartResult MessageTransaction::RunBatchFile(const std::string& batch,
                                                       const std::vector<std::string>& args) {
  OrFailJournal(files_.journal.BeforeOutsideWriter(), files_.journal);
  const platform::StartResult result = platform::RunBatchFile(batch, args);
  DropKeptFiles(files_);  // the operator's batch file may have written any file
  return result;
}

void MessageTransaction::RunCommandLine(std::uint64_t lineOffset, const std::string& line) {
  OrFailJournal(files_.journal.BeginCommand(lineOffset), files_.journal);
  (void)platform::RunCommandLine(line);
  DropKeptFiles(files_);  // the command may have written any file
}

void MessageTransaction::SetAsideMessage(const std::string& rejected, const std::string& text) {
  std::uint64_t length = 0;
  const int lengthErr = platform::FileLength(rejected, length);
  if (lengthErr != ENOENT) OrFail(lengthErr, "cannot write the set-aside message", rejected);
  Journal& journal = files_.journal;
  journal.StageWrite(rejected, journal.StagedLength(rejected, length), text);
}

void MessageTransaction::Complete(std::uint64_t end, const std::string& state) {
  files_.journal.CompleteMessage(end, state);
}

void MessageTransaction::CommitIfDue() {
  Journal& journal = files_.journal;
  // Held files sent by S are deleted when their group is committed: only
  // then can what the run keeps of their folder be out of date.
  std::vector<std::string> removals;
  if (journal.CommitDue()) removals = journal.GroupRemovals();
  OrFailJournal(journal.CommitIfDue(), journal);
  if (journal.GroupRemovals().empty()) {
    for (const std::string& name : removals) NoteRunChange(files_, name, RunChange::kDeleted);
  }
}

void MessageTransaction::Drop() {
  files_.journal.DropMessage();
}

void MessageTransaction::UndoDropped() {
  // What the dropped messages removed comes back (a restart would do it),
  // before what they made goes (a file made and set aside by S goes too).
  for (const auto& [aside, name] : files_.journal.TakeDroppedAsides()) {
    (void)platform::RenameIfAbsent(aside, name);
  }
  // A reply is linked under its name, or (a copy S made) still under its
  // pending name; the numbering gave the number only when neither existed.
  for (const std::string& reply : files_.journal.TakeDroppedReplies()) {
    (void)platform::DeleteFile(reply);
    (void)platform::DeleteFile(platform::PendingName(reply));
  }
  DropKeptFiles(files_);
}

}  // namespace krv
