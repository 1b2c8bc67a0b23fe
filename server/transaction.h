// The transaction of the message in progress: the one way a command makes
// an effect on the station. Every effect of a message goes through it (a
// reply or held file made, a held file sent, a record of USER.SV or
// LEDGER.SV written, a spool file removed, a log line, an uploaded file,
// PROCESS.BAT or a "!" command line run, the copy of a message set aside),
// and it stages each on the run's journal (journal/journal.h) so that the
// message's effects are made once, together, whatever ends the run. The
// journal is its own: a command cannot reach it, and the run's open,
// passes, commits and end reach it through server/run_journal.h, which no
// command includes.
//
// It also keeps the run's view of the station true: what the run keeps
// of the station's files (server/kept_files.h) and the names of the output
// directory that the numbering keeps (server/reply_numbers.h) follow every
// effect as it is made, so that listings, searches, the numbering,
// PROCESS.BAT and "!" see the station exactly as if every effect of the run
// so far had been made directly. A removal is invisible at once; a message
// dropped gives every file it removed its name back and takes away what
// it made (Drop, then UndoDropped once the run's last commit is made).
//
// A new kind of effect is one method here, which stages it and does its
// bookkeeping, and one call of it in the command (docs/journal.md, "How to
// add a kind of effect").
#ifndef KRV_SERVER_TRANSACTION_H_
#define KRV_SERVER_TRANSACTION_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "journal/journal.h"
#include "platform/interpreter.h"
#include "platform/text_writer.h"
#include "register/register_index.h"

namespace krv {

struct RunFiles;
class RunJournal;

class MessageTransaction {
 public:
  // The transaction of the run whose files are `files` (which hold it).
  explicit MessageTransaction(RunFiles& files) : files_(files) {}
  MessageTransaction(const MessageTransaction&) = delete;
  MessageTransaction& operator=(const MessageTransaction&) = delete;

  // --- Replies and held files ---

  // The next reply name of the output directory `outputDir`. Where the
  // journal keeps the table of the folder's replies, it holds durably that
  // the run may make the name before this returns, taking the free numbers
  // that follow with it, so that a record serves many replies.
  std::string NextReplyName(const std::string& outputDir);
  // A reply `name` (from NextReplyName) of the output directory: created,
  // linked under its own name where the journal keeps the folder's table
  // (else under its pending name, renamed into place at the commit), and
  // completed with the message; a failure ends the run.
  void CreateReply(platform::TextWriter& out, const std::string& outputDir,
                   const std::string& name);
  void CompleteReply(platform::TextWriter& out, const std::string& outputDir,
                     const std::string& name);
  // A held file `name`: made under its own name at once, so that the rest
  // of the run sees it, once the journal durably holds that its message
  // makes it (a restart that finds the message not handled removes it).
  void CreateHeldFile(platform::TextWriter& out, const std::string& name);
  void CompleteHeldFile(platform::TextWriter& out, const std::string& name);

  // The file that holds the held file `held` as this message sees it, or
  // the empty text when it is gone (sent earlier in the run) or missing.
  std::string HeldFileAsSeen(const std::string& held) const;
  // S: copies `source` (HeldFileAsSeen(held)) into the reply `reply` of the
  // output directory, and removes the held file: at once for the rest of
  // the run, for good with the commit, and given its name back when the
  // message is dropped. The copy is a reply like CreateReply's: under its
  // own name at once where the journal keeps the folder's table (removed by
  // a restart until the message is committed), else under its pending name,
  // renamed into place at the commit. 0, or the errno of a copy that
  // failed: then nothing was made and the held file stays.
  [[nodiscard]] int SendHeldFile(const std::string& source, const std::string& held,
                                 const std::string& outputDir, const std::string& reply);

  // --- Record files (USER.SV, LEDGER.SV) ---

  // Writes the record `bytes` at `offset` of `file`: records at one offset
  // have one size and none overlaps another.
  void WriteRecord(const std::string& file, std::uint64_t offset, const std::string& bytes);
  // The `size` bytes at `offset` of `file` as the run sees them, given
  // `bytes` as read from the file (fewer at its end): the records written
  // laid over them and past the file's end.
  void LayOverRecords(const std::string& file, std::uint64_t offset, std::size_t size,
                      std::string& bytes) const;
  // The length of `file`, `length` bytes on disk, as the run sees it.
  std::uint64_t RecordFileLength(const std::string& file, std::uint64_t length) const;
  // True when the records written give the `size` bytes from `offset`
  // alone (then in `bytes`), as reading and laying over would.
  bool RecordsCover(const std::string& file, std::uint64_t offset, std::size_t size,
                    std::string& bytes) const;

  // --- Removals ---

  // Removes the spool file `name`; a failure ends the run. A plain
  // deletion: every spool file is made by this message's own batch file or
  // command line, and the spool is emptied before a message that runs again
  // runs its first one, so a rollback has nothing of it to give back.
  void RemoveSpoolFile(const std::string& name);
  // Whether the run has removed `name` though it is still on disk (a held
  // file the group sent, removed with the commit).
  bool Removed(const std::string& name) const;

  // --- The log ---

  // One line of LOG.SV (`line` without its line end), when the log is
  // attached; it reaches LOG.SV with the message's other effects.
  void AppendLog(const std::string& line);

  // --- Writers the journal does not know ---

  // U: writes the uploaded file `name`, once everything staged so far is
  // committed and applied (nothing older is applied over it later), and
  // makes it durable before the message counts as handled. A failure to
  // create it ends the run.
  void WriteUploadedFile(const std::string& name, const std::vector<std::string>& lines);
  // Runs the batch file `batch` with `args`, each one argument of its own,
  // after the same barrier. An interrupted batch file runs again with its
  // message, after the spool is emptied.
  platform::StartResult RunBatchFile(const std::string& batch,
                                     const std::vector<std::string>& args);
  // Runs the "!" command line `line` that begins at `lineOffset` of the
  // input, after the same barrier and once the journal durably holds that it
  // has begun, so that a resumed run never runs it again. Its exit status,
  // and a failure to start it, are not looked at.
  void RunCommandLine(std::uint64_t lineOffset, const std::string& line);

  // --- The message ---

  // A message that ended the last runs: `text` (its cause line first) goes
  // at the end of `rejected` with the message; a failure to tell the
  // file's length ends the run.
  void SetAsideMessage(const std::string& rejected, const std::string& text);
  // The message is complete: its effects join the group, and the current
  // input is handled up to `end`, with `state` carried.
  void Complete(std::uint64_t end, const std::string& state);
  // Commits the group when the journal's policy says so; what the group
  // removed is then gone from what the run keeps.
  void CommitIfDue();
  // Forgets what the message in progress staged (an end of the run).
  void Drop();
  // After Drop and the run's last commit: the files the dropped messages
  // removed get their names back, and the replies they linked go.
  void UndoDropped();

 private:
  friend class RunJournal;

  RunFiles& files_;
  Journal journal_;
};

// The records of one record file as the transaction writes and lays them
// over (for the register's reads and writes).
class TransactionRecords : public RecordStage {
 public:
  TransactionRecords(MessageTransaction& transaction, std::string file)
      : transaction_(transaction), file_(std::move(file)) {}
  void Stage(std::uint64_t offset, const std::string& bytes) override {
    transaction_.WriteRecord(file_, offset, bytes);
  }
  void LayOver(std::uint64_t offset, std::size_t size, std::string& bytes) const override {
    transaction_.LayOverRecords(file_, offset, size, bytes);
  }
  bool Covers(std::uint64_t offset, std::size_t size, std::string& bytes) const override {
    return transaction_.RecordsCover(file_, offset, size, bytes);
  }

 private:
  MessageTransaction& transaction_;
  std::string file_;
};

}  // namespace krv

#endif  // KRV_SERVER_TRANSACTION_H_
