// Tests of the staged state a reader sees, of a replay of records of both
// formats and of a newer build, and of the held names a restart removes.
#include "journal/journal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "journal/fields.h"
#include "platform/durable_ops.h"
#include "testkit/scratch.h"

namespace krv {

namespace {

using testkit::WriteFile;

class JournalTest : public testkit::ScratchDirTest {};

TEST_F(JournalTest, ReadersSeeTheStagedRecordsAndRemovals) {
  WriteFile("R", "aaaabbbb");
  Journal j;
  ASSERT_EQ(j.Open(StationNames()), 0);
  j.StageWrite("R", 4, "BBBB");
  j.CompleteMessage(0, "");
  j.StageWrite("R", 8, "CCCC");  // past the end, in the message in progress
  j.StageRemoval("HOLD/A.001");
  struct Case {
    std::uint64_t offset;
    std::size_t size;
    std::string expected;
  };
  const Case cases[] = {{0, 12, "aaaaBBBBCCCC"}, {2, 4, "aaBB"}, {6, 4, "BBCC"}, {10, 4, "CC"}};
  for (const Case& c : cases) {
    std::string bytes;
    ASSERT_EQ(platform::ReadFilePart("R", c.offset, c.size, bytes), 0);
    j.OverlayStagedWrites("R", c.offset, c.size, bytes);
    EXPECT_EQ(bytes, c.expected) << c.offset;
  }
  EXPECT_EQ(j.StagedLength("R", 8), 12u);
  // The bytes of one staged write are given without a read only when no
  // newer write reaches into them; then they are what the read gives.
  j.StageWrite("R", 0, "aZ");  // newer than the group's 4..8 and apart from it
  const struct {
    std::uint64_t offset;
    std::size_t size;
    bool staged;
  } records[] = {{4, 4, true},  {8, 4, true},  {0, 2, true},
                 {2, 4, false}, {0, 4, false}, {4, 2, false}};
  for (const auto& r : records) {
    std::string staged;
    ASSERT_EQ(j.StagedBytes("R", r.offset, r.size, staged), r.staged) << r.offset;
    if (!r.staged) continue;
    std::string read;
    ASSERT_EQ(platform::ReadFilePart("R", r.offset, r.size, read), 0);
    j.OverlayStagedWrites("R", r.offset, r.size, read);
    EXPECT_EQ(staged, read) << r.offset;
  }
  j.StageWrite("R", 6, "XX");  // a newer write into the group's 4..8
  std::string staged;
  EXPECT_FALSE(j.StagedBytes("R", 4, 4, staged));
  EXPECT_TRUE(j.RemovalStaged("HOLD/A.001"));
  j.DropMessage();  // the failed message's effects go, the completed ones stay
  EXPECT_EQ(j.StagedLength("R", 8), 8u);
  EXPECT_FALSE(j.RemovalStaged("HOLD/A.001"));
  std::string bytes = "aaaabbbb";
  j.OverlayStagedWrites("R", 0, 8, bytes);
  EXPECT_EQ(bytes, "aaaaBBBB");
}

// A journal of the earlier format, and one where records of the two follow
// each other, read whole; a field this build does not know is skipped, one
// it must know stops the replay, and a record rewritten from the earlier
// format keeps telling its carried state's format.
TEST_F(JournalTest, RecordsOfBothFormatsAndOfANewerBuild) {
  JournalInput input;
  input.name = "IN";
  input.handled = 5;
  input.hashedTo = 5;
  input.prefixHash = Fnv1a64(kFnvOffset, "12345", 5);
  input.resumeState = "old state";
  JournalEffects fx;
  fx.removals = {"HOLD/A.001"};
  const std::string old1 = EncodeJournalRecord(1, {input}, fx, std::nullopt, 1);
  const std::string new2 = EncodeJournalRecord(2, {input}, {}, std::nullopt, 2);
  std::uint64_t whole = 0;
  const std::vector<JournalRecord> read = DecodeJournal(old1 + new2, whole);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].inputs[0].stateFormat, 1);
  EXPECT_EQ(read[0].effects.removals, fx.removals);
  EXPECT_EQ(read[1].inputs[0].stateFormat, 2);
  EXPECT_EQ(read[1].inputs[0].resumeState, "old state");

  // A field appended to the record: known or not, a CRC made right.
  const auto withField = [](const std::string& record, std::uint16_t tag) {
    std::string payload = record.substr(12);
    FieldWriter extra;
    extra.Bytes(tag, "later");
    payload += extra.bytes();
    std::string out = record.substr(0, 4);
    for (const std::uint32_t v : {static_cast<std::uint32_t>(payload.size()), Crc32(payload)}) {
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    }
    return out + payload;
  };
  bool newer = true;
  ASSERT_EQ(DecodeJournal(withField(new2, 99), whole, &newer).size(), 1u);
  EXPECT_FALSE(newer);
  EXPECT_EQ(
      DecodeJournal(new2 + withField(EncodeJournalRecord(3, {}, {}), 0x8001), whole, &newer).size(),
      1u);
  EXPECT_TRUE(newer);
  // "KJN3": of a newer build too.
  std::string third = EncodeJournalRecord(3, {}, {});
  third[3] = '3';
  DecodeJournal(new2 + third, whole, &newer);
  EXPECT_TRUE(newer);

  // Open refuses what a newer build wrote and leaves it as it is.
  const std::string newest = withField(EncodeJournalRecord(1, {input}, fx), 0x8001);
  WriteFile(kJournalName, newest);
  Journal refused;
  EXPECT_EQ(refused.Open(StationNames()), EPROTONOSUPPORT);
  EXPECT_EQ(refused.refusal(), "the journal was written by a newer version");
  EXPECT_EQ(testkit::ReadFile(kJournalName), newest);

  // An earlier format's journal rewritten: its input's state still reads as
  // the earlier format's, until the pass carries a state of its own.
  WriteFile("IN", "12345");
  WriteFile(kJournalName, old1 + EncodeJournalRecord(2, {input}, {}, std::nullopt, 1));
  Journal j;
  ASSERT_EQ(j.Open(StationNames()), 0);
  ASSERT_EQ(j.inputs().size(), 1u);
  Journal again;
  ASSERT_EQ(again.Open(StationNames()), 0);
  ResumePoint point;
  ASSERT_EQ(again.StartInput("IN", point), 0);
  EXPECT_EQ(point.stateFormat, 1);
  EXPECT_EQ(point.resumeState, "old state");
  EXPECT_EQ(point.offset, 5u);
}

// A restart removes the held files that messages after the handled points
// made, and only names the records said the run may make: one made by a
// committed message, the sysop's, and one an outside writer made under a
// name the run had only foreseen, stay; the aside of a kept file stays for
// the restore to give it its name back, that of a removed one goes.
TEST_F(JournalTest, ARestartRemovesOnlyTheHeldNamesTheRunMayHaveMade) {
  testkit::MakeDir("hold");
  WriteFile("IN", "1234567890");
  WriteFile("hold/B.001", "sysop's, sent by an uncommitted message");
  const auto make = [](Journal& j, const std::string& name) {
    ASSERT_EQ(j.BeforeMaking(name), 0);
    WriteFile(name, name);
  };
  const auto journalSize = [] { return testkit::ReadFile(kJournalName).size(); };
  {
    Journal j;
    ASSERT_EQ(j.Open(StationNames()), 0);
    ResumePoint point;
    ASSERT_EQ(j.StartInput("IN", point), 0);
    make(j, "hold/A.001");
    j.CompleteMessage(2, "");
    ASSERT_EQ(j.Commit(), 0);
    // Not committed: held files, the second since the commit with the next
    // name foreseen, which then needs no record of its own; a committed one
    // and the sysop's sent.
    make(j, "hold/A.002");
    ASSERT_TRUE(j.MakingRecorded("hold/A.003"));
    const std::size_t before = journalSize();
    make(j, "hold/A.003");
    EXPECT_EQ(journalSize(), before);
    ASSERT_EQ(j.RemoveAtOnce("hold/A.003"), 0);
    ASSERT_EQ(j.RemoveAtOnce("hold/A.001"), 0);
    ASSERT_EQ(j.RemoveAtOnce("hold/B.001"), 0);
    // One more foresees A.005 before an outside writer makes it.
    make(j, "hold/A.004");
    ASSERT_TRUE(j.MakingRecorded("hold/A.005"));
    ASSERT_EQ(j.BeforeOutsideWriter(), 0);
    EXPECT_FALSE(j.MakingRecorded("hold/A.005"));
    EXPECT_TRUE(j.MakingRecorded("hold/A.004"));
    WriteFile("hold/A.005", "the batch file's");
    WriteFile("hold/A.008", "the sysop's");
  }  // the run ends here, killed
  Journal k;
  ASSERT_EQ(k.Open(StationNames()), 0);
  ResumePoint point;
  ASSERT_EQ(k.StartInput("IN", point), 0);
  EXPECT_EQ(point.offset, 2u);
  EXPECT_EQ(testkit::ListDir("hold"), (std::vector<std::string>{"A.005", "A.008"}));
  for (const char* aside : {"hold/.A.001.sent", "hold/.B.001.sent"}) {
    EXPECT_TRUE(testkit::Exists(aside)) << aside;
  }
  EXPECT_FALSE(testkit::Exists("hold/.A.003.sent"));
  // Nothing is left for a second restart to remove.
  Journal again;
  ASSERT_EQ(again.Open(StationNames()), 0);
  EXPECT_EQ(testkit::ListDir("hold"), (std::vector<std::string>{"A.005", "A.008"}));
}

}  // namespace

}  // namespace krv
