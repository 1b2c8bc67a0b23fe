// Tests of the clean-up at a run's start: pending names and replies of
// messages not committed, under the numbers the ended run took.
#include "server/restart_cleanup.h"

#include <gtest/gtest.h>

#include <bitset>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/durable_ops.h"
#include "server/reply_numbers.h"
#include "server/run_journal.h"
#include "testkit/reply_fixture.h"
#include "testkit/scratch.h"

namespace krv {

namespace {

using testkit::ReplyFixture;
using testkit::WriteFile;

namespace fs = std::filesystem;

using RestartCleanupTest = ReplyFixture;

// A number's place in the journal's tables of reply names.
std::size_t BitOf(int number) {
  return static_cast<std::size_t>(number + 32768);
}

TEST_F(RestartCleanupTest, PendingRepliesOfAnEarlierRunAreRemoved) {
  for (const char* name : {".server.007", ".server.1000", ".server.x", ".server.", ".notes",
                           "server.008", ".rep_server.003"}) {
    WriteFile(std::string("out/") + name, "x");
  }
  // The empty name reserved for a pending reply goes with it; an empty
  // file without a pending reply beside it stays.
  WriteFile("out/server.007", "");
  WriteFile("out/server.009", "");
  // No journal, or one of an earlier build, does not say which numbers its
  // run took: every pending name goes.
  RemovePendingReplies(ctx_.config.outputDir.value, RunJournal::Of(ctx_.files));
  EXPECT_FALSE(fs::exists("out/.server.007"));
  EXPECT_FALSE(fs::exists("out/server.007"));
  EXPECT_FALSE(fs::exists("out/.server.1000"));
  for (const char* kept :
       {".server.x", ".server.", ".notes", "server.008", "server.009", ".rep_server.003"}) {
    EXPECT_TRUE(fs::exists(std::string("out/") + kept)) << kept;
  }
  // The output directory as a prefix of the names.
  ctx_.config.outputDir.value = "out/rep_";
  RemovePendingReplies(ctx_.config.outputDir.value, RunJournal::Of(ctx_.files));
  EXPECT_FALSE(fs::exists("out/.rep_server.003"));
  EXPECT_TRUE(fs::exists("out/.server.x"));
}

// What the journal's reply table does not hold goes; names the numbering
// cannot make, other kinds of entry and other prefixes stay. Then the
// table is that of the names left, and durable.
TEST_F(RestartCleanupTest, RepliesOfUncommittedMessagesAreRemoved) {
  const std::string& prefix = ctx_.config.outputDir.value;
  for (const char* name : {"server.001", "server.002", "server.12345", "server.0-1", "server.-01",
                           "server.x", "server.0002", "rep_server.005", "notes"}) {
    WriteFile(std::string("out/") + name, "x");
  }
  fs::create_directory("out/server.003");
  Journal& journal = RunJournal::Of(ctx_.files);
  // The first run: no table, nothing removed.
  RemoveUncommittedReplies(prefix, journal);
  EXPECT_TRUE(fs::exists("out/server.002"));
  ASSERT_TRUE(journal.RepliesTabled(prefix));
  // A table of 001 and 12345 (which may stand for -12345 too), of a run
  // that took the numbers 001, 002, 12345 and -1; 020 is the sysop's.
  journal.SetReplyTable(prefix, {});
  ASSERT_EQ(journal.MayMakeReplies({BitOf(1), BitOf(2), BitOf(12345), BitOf(-12345), BitOf(-1)}),
            0);
  WriteFile("out/server.020", "the sysop's");
  journal.StageReply(prefix + "server.001", ReplyNameBits(prefix, prefix + "server.001"));
  journal.CompleteMessage(0, "");
  journal.StageReply(prefix + "server.002", ReplyNameBits(prefix, prefix + "server.002"));
  journal.DropMessage();  // 002's message was not completed
  journal.StageReply(prefix + "server.12345", ReplyNameBits(prefix, prefix + "server.12345"));
  journal.CompleteMessage(0, "");
  EXPECT_EQ(journal.ReplyTable()->names.count(), 3u);
  (void)journal.TakeDroppedReplies();
  fs::remove("out/server.001");  // taken by the BBS
  RemoveUncommittedReplies(prefix, journal);
  EXPECT_FALSE(fs::exists("out/server.002"));
  EXPECT_FALSE(fs::exists("out/server.0-1"));
  for (const char* kept : {"server.12345", "server.-01", "server.x", "server.0002", "server.003",
                           "rep_server.005", "notes", "server.020"}) {
    EXPECT_TRUE(fs::exists(std::string("out/") + kept)) << kept;
  }
  // 001 may be given again: the durable table no longer holds it. The
  // sysop's 020 is kept from now on, and no number is taken any more.
  EXPECT_EQ(journal.ReplyTable()->names.count(), 4u);  // 12345 twice, 003, 020
  std::string bytes;
  ASSERT_EQ(platform::ReadWholeFile(kJournalName, bytes), 0);
  std::uint64_t whole = 0;
  const std::vector<JournalRecord> records = DecodeJournal(bytes, whole);
  ASSERT_FALSE(records.empty());
  ASSERT_TRUE(records.back().replies.has_value());
  EXPECT_EQ(records.back().replies->prefix, prefix);
  EXPECT_EQ(records.back().replies->names, journal.ReplyTable()->names);
  ASSERT_TRUE(records.back().replies->mayMake.has_value());
  EXPECT_TRUE(records.back().replies->mayMake->none());
}

// A restart removes the pending names and replies under the numbers the
// journal says the run took, and no other: the sysop's own, put there
// before the run (numbered inside the run's numbers) or after it (above
// them), stay. A journal of an earlier build does not say: every name not
// in its table goes, for that one restart.
TEST_F(RestartCleanupTest, ARestartRemovesOnlyNamesUnderNumbersTheRunTook) {
  const std::string& prefix = ctx_.config.outputDir.value;
  struct Case {
    const char* what;
    std::optional<std::bitset<65536>> mayMake;
    std::vector<std::string> gone;
    std::vector<std::string> kept;
  };
  std::bitset<65536> taken;
  for (const int number : {2, 3, 5, 6}) taken.set(BitOf(number));
  const std::vector<Case> cases = {
      {"numbers taken",
       taken,
       {"server.002", "server.003", ".server.005", "server.006", ".server.006"},
       {"server.001", "server.004", ".server.007", "server.050", ".server.051"}},
      {"none taken",
       std::bitset<65536>(),
       {},
       {"server.001", "server.002", "server.003", "server.004", ".server.005", "server.006",
        ".server.006", ".server.007", "server.050", ".server.051"}},
      {"an earlier build",
       std::nullopt,
       {"server.002", "server.003", ".server.005", "server.006", ".server.006", ".server.007",
        "server.050", ".server.051"},
       {"server.001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("out");
    fs::create_directory("out");
    fs::remove(kJournalName);
    // 001 committed; 004 the sysop's before the run, which stepped past it.
    for (const char* name :
         {"server.001", "server.002", "server.003", "server.004", ".server.005", "server.006",
          ".server.006", ".server.007", "server.050", ".server.051"}) {
      WriteFile(std::string("out/") + name, "x");
    }
    JournalReplyTable table{prefix, {}, c.mayMake};
    table.names.set(BitOf(1));
    table.names.set(BitOf(4));
    WriteFile(kJournalName, EncodeJournalRecord(1, {}, {}, table));
    Journal& journal = RunJournal::Of(ctx_.files);
    ASSERT_EQ(journal.Open(StationNames()), 0);
    RemovePendingReplies(prefix, journal);
    RemoveUncommittedReplies(prefix, journal);
    for (const std::string& name : c.gone) EXPECT_FALSE(fs::exists("out/" + name)) << name;
    for (const std::string& name : c.kept) EXPECT_TRUE(fs::exists("out/" + name)) << name;
    // The next restart finds the numbers said, none taken: what the sysop
    // puts there now stays.
    WriteFile("out/server.007", "the sysop's");
    WriteFile("out/.server.008", "the sysop's");
    ASSERT_EQ(journal.Open(StationNames()), 0);
    RemovePendingReplies(prefix, journal);
    RemoveUncommittedReplies(prefix, journal);
    EXPECT_TRUE(fs::exists("out/server.007"));
    EXPECT_TRUE(fs::exists("out/.server.008"));
  }
}

}  // namespace

}  // namespace krv
