// Tests of the message's transaction: a dropped message leaves the station
// as it found it, reads see the records written, and what the run keeps of
// the station is read again after every writer the journal does not know.
#include "server/transaction.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/hidden_files.h"
#include "platform/text_writer.h"
#include "server/kept_files.h"
#include "server/reply_numbers.h"
#include "server/restart_cleanup.h"
#include "server/run_journal.h"
#include "testkit/scratch.h"
#include "testkit/server_context.h"

namespace krv {

namespace {

using testkit::ReadFile;
using testkit::WriteFile;

namespace fs = std::filesystem;

class TransactionTest : public testkit::ReplyScratchTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ReplyScratchTest::SetUp());
    fs::create_directory("hold");
    // The table of the output directory's replies, as a run's start makes
    // it: replies are then linked under their names at once.
    RemoveUncommittedReplies("out/", RunJournal::Of(ctx_.files));
    ASSERT_TRUE(RunJournal::Of(ctx_.files).RepliesTabled("out/"));
  }
  MessageTransaction& Tx() { return ctx_.files.transaction; }
  // The names of `dir` that do not begin with a dot: what the BBS and the
  // sysop see.
  static std::vector<std::string> Seen(const std::string& dir) {
    std::vector<std::string> names;
    for (const std::string& name : testkit::ListDir(dir)) {
      if (name[0] != '.') names.push_back(name);
    }
    return names;
  }
  void MakeReply(const std::string& text) {
    const std::string name = Tx().NextReplyName("out/");
    platform::TextWriter out;
    Tx().CreateReply(out, "out/", name);
    out.WriteLine(text);
    Tx().CompleteReply(out, "out/", name);
  }
};

// A held file sent and replies made are seen at once; a message dropped
// gives the held file its name back and takes its replies away, and a
// message completed makes them final.
TEST_F(TransactionTest, RollbackGivesTheHeldFileBackAndRemovesTheReplies) {
  WriteFile("hold/JA1ABC.001", "held\r\n");
  const std::string held = "hold/JA1ABC.001";
  const auto sendAndReply = [&] {
    ASSERT_EQ(Tx().HeldFileAsSeen(held), held);
    const std::string reply = Tx().NextReplyName("out/");
    ASSERT_EQ(Tx().SendHeldFile(held, held, "out/", reply), 0);
    MakeReply("the invoice");
    // Gone for the rest of the run, and the next number is past both.
    EXPECT_EQ(Tx().HeldFileAsSeen(held), "");
    EXPECT_EQ(Seen("hold"), std::vector<std::string>{});
    EXPECT_EQ(Tx().NextReplyName("out/"), "out/server.003");
  };
  sendAndReply();
  // S's copy is a reply under its own name at once, as the invoice is.
  EXPECT_EQ(testkit::ListDir("out"), (std::vector<std::string>{"server.001", "server.002"}));
  EXPECT_EQ(ReadFile("out/server.001"), "held\r\n");
  Tx().Drop();
  Tx().UndoDropped();
  EXPECT_EQ(Seen("hold"), std::vector<std::string>{"JA1ABC.001"});
  EXPECT_EQ(ReadFile("hold/JA1ABC.001"), "held\r\n");
  EXPECT_EQ(Seen("out"), std::vector<std::string>{});

  // Sent again by the message handled again, and committed.
  ctx_.files.replyNumbers = ReplyNumbers();
  sendAndReply();
  Tx().Complete(0, "");
  ASSERT_EQ(RunJournal::Of(ctx_.files).Commit(), 0);
  Tx().UndoDropped();  // nothing dropped: nothing changes
  EXPECT_EQ(Seen("hold"), std::vector<std::string>{});
  EXPECT_EQ(Seen("out"), (std::vector<std::string>{"server.001", "server.002"}));
  EXPECT_EQ(ReadFile("out/server.001"), "held\r\n");
  EXPECT_EQ(ReadFile("out/server.002"), "the invoice\r\n");
}

// A run that ends between S's copy and the commit (killed: nothing
// dropped, nothing undone): the next run's start removes the copy, which
// lies under a number the journal holds the run took and is not in its
// table, and gives the held file its name back.
TEST_F(TransactionTest, ARestartBeforeTheCommitUndoesS) {
  const std::string held = "hold/JA1ABC.001";
  // The start of a run: the journal opened, what an earlier run left
  // cleared away, the table of the output directory made.
  const auto start = [](RunFiles& files) {
    Journal& journal = RunJournal::Of(files);
    ASSERT_EQ(journal.Open(StationNames()), 0);
    RemovePendingReplies("out/", journal);
    RemoveUncommittedReplies("out/", journal);
    RestoreUnsentHeldFiles("hold/");
    ASSERT_TRUE(journal.RepliesTabled("out/"));
  };
  // Each way a file is hidden until whole: an unnamed file, a pending name
  // renamed exclusively, and a name reserved first (no links).
  for (const platform::HiddenFiles way :
       {platform::HiddenFiles::kUnnamed, platform::HiddenFiles::kPendingName,
        platform::HiddenFiles::kPendingNameReserved}) {
    SCOPED_TRACE(static_cast<int>(way));
    WriteFile(held, "held\r\n");
    {
      RunFiles killed;
      ASSERT_NO_FATAL_FAILURE(start(killed));
      platform::SetHiddenFiles(way);
      const std::string reply = killed.transaction.NextReplyName("out/");
      const int err = killed.transaction.SendHeldFile(held, held, "out/", reply);
      platform::SetHiddenFiles(platform::HiddenFiles::kUnnamed);
      ASSERT_EQ(err, 0);
      ASSERT_EQ(testkit::ListDir("out"), std::vector<std::string>{"server.001"});
    }  // killed: nothing dropped, nothing undone
    RunFiles next;
    ASSERT_NO_FATAL_FAILURE(start(next));
    EXPECT_EQ(testkit::ListDir("out"), std::vector<std::string>{});
    EXPECT_EQ(testkit::ListDir("hold"), std::vector<std::string>{"JA1ABC.001"});
    EXPECT_EQ(ReadFile(held), "held\r\n");
  }
}

// Reads of a record file see the records written, over the file and past
// its end, until the message is dropped; a completed message's records
// reach the file.
TEST_F(TransactionTest, ReadsSeeTheRecordsWritten) {
  WriteFile("REC.SV", "AAAAAAAA");
  const auto seen = [&] {
    std::string bytes = ReadFile("REC.SV");
    const std::uint64_t length = Tx().RecordFileLength("REC.SV", bytes.size());
    Tx().LayOverRecords("REC.SV", 0, static_cast<std::size_t>(length), bytes);
    return bytes;
  };
  const auto write = [&] {
    Tx().WriteRecord("REC.SV", 4, "BBBB");
    Tx().WriteRecord("REC.SV", 8, "CCCC");
  };
  write();
  EXPECT_EQ(seen(), "AAAABBBBCCCC");
  std::string bytes;
  EXPECT_TRUE(Tx().RecordsCover("REC.SV", 8, 4, bytes));
  EXPECT_EQ(bytes, "CCCC");
  EXPECT_FALSE(Tx().RecordsCover("REC.SV", 0, 4, bytes));  // read from the file
  // The register's reads and writes go the same way.
  TransactionRecords records(Tx(), "REC.SV");
  records.Stage(0, "DDDD");
  bytes = "AAAA";
  records.LayOver(0, 4, bytes);
  EXPECT_EQ(bytes, "DDDD");

  Tx().Drop();
  EXPECT_EQ(seen(), "AAAAAAAA");
  write();
  Tx().Complete(0, "");
  EXPECT_EQ(seen(), "AAAABBBBCCCC");  // in the group, not committed yet
  ASSERT_EQ(RunJournal::Of(ctx_.files).Commit(), 0);
  EXPECT_EQ(ReadFile("REC.SV"), "AAAABBBBCCCC");
}

// After each writer the journal does not know (U, PROCESS.BAT, "!") a
// template is read again: the writer may have changed it.
TEST_F(TransactionTest, KeptFilesAreReadAgainAfterEveryOutsideWriter) {
  WriteFile("mail.in", "");
  ASSERT_EQ(RunJournal::Of(ctx_.files).StartInput("mail.in", ctx_.files.resumePoint), 0);
  const char* comspec = getenv("COMSPEC");
  const std::string savedComspec = comspec != nullptr ? comspec : "";
  setenv("COMSPEC", "/bin/sh", 1);
  WriteFile("PROCESS.BAT", "printf 'by the batch file\\r\\n' > LIST.SV\n");
  struct Case {
    const char* writer;
    std::function<void()> write;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"U", [&] { Tx().WriteUploadedFile("LIST.SV", {"uploaded"}); }, "uploaded"},
      {"PROCESS.BAT",
       [&] { EXPECT_EQ(Tx().RunBatchFile("PROCESS.BAT", {"x"}), platform::StartResult::kRan); },
       "by the batch file"},
      {"!", [&] { Tx().RunCommandLine(0, "printf 'by the command\\r\\n' > LIST.SV"); },
       "by the command"},
  };
  for (const Case& c : cases) {
    WriteFile("LIST.SV", "before\r\n");
    DropKeptFiles(ctx_.files);
    std::shared_ptr<const TemplateLines> lines;
    ASSERT_EQ(KeptTemplate(ctx_.files, "LIST.SV", lines), 0);
    ASSERT_EQ(*lines, TemplateLines{"before"});
    c.write();
    ASSERT_EQ(KeptTemplate(ctx_.files, "LIST.SV", lines), 0);
    EXPECT_EQ(*lines, TemplateLines{c.text}) << c.writer;
  }
  // "!" is durably begun: a resumed run does not run it again.
  EXPECT_EQ(RunJournal::Of(ctx_.files).inputs().back().begunCommands,
            std::vector<std::uint64_t>{0});
  if (comspec != nullptr) {
    setenv("COMSPEC", savedComspec.c_str(), 1);
  } else {
    unsetenv("COMSPEC");
  }
}

}  // namespace

}  // namespace krv
