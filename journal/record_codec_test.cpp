// Tests of the record codec: records read back, whole or cut, and the
// reply table they carry.
#include "journal/record_codec.h"

#include <gtest/gtest.h>

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace krv {

namespace {

TEST(RecordCodecTest, RecordsReadBackUpToTheFirstTornOrDamagedOne) {
  JournalInput input;
  input.name = "IN";
  input.handled = 42;
  input.begunCommands = {7, 9};
  input.resumeState = "state";
  JournalEffects fx;
  fx.renames = {{"OUT/.server.1", "OUT/server.1"}};
  fx.writes = {{"USER.SV", 26, "record"}};
  fx.logName = "LOG.SV";
  fx.logOffset = 3;
  fx.logBytes = "line\r\n";
  fx.removals = {"HOLD/A.001"};
  const std::string r1 = EncodeJournalRecord(1, {input}, fx);
  const std::string r2 = EncodeJournalRecord(2, {}, {});
  const std::string r3 = EncodeJournalRecord(3, {input}, {});
  const std::string all = r1 + r2 + r3;

  std::uint64_t whole = 0;
  const std::vector<JournalRecord> read = DecodeJournal(all, whole);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(whole, all.size());
  EXPECT_EQ(read[0].inputs[0].begunCommands, input.begunCommands);
  EXPECT_EQ(read[0].inputs[0].resumeState, "state");
  EXPECT_EQ(read[0].effects.writes[0].bytes, "record");
  EXPECT_EQ(read[0].effects.removals, fx.removals);
  EXPECT_EQ(read[0].effects.logOffset, 3u);

  // Cut anywhere: the whole records before the cut.
  for (std::size_t cut = 0; cut < all.size(); ++cut) {
    const std::size_t expected = cut < r1.size() ? 0 : cut < r1.size() + r2.size() ? 1 : 2;
    EXPECT_EQ(DecodeJournal(all.substr(0, cut), whole).size(), expected) << cut;
  }
  // A damaged byte, a record out of sequence, garbage after the last.
  std::string damaged = all;
  damaged[r1.size() + r2.size() + 20] ^= 0x01;
  EXPECT_EQ(DecodeJournal(damaged, whole).size(), 2u);
  EXPECT_EQ(DecodeJournal(r1 + r3, whole).size(), 1u);
  EXPECT_EQ(DecodeJournal(all + std::string(100, '\0'), whole).size(), 3u);
  EXPECT_EQ(whole, all.size());
}

// The reply table as runs of numbers; a record of the earlier format has
// none, and a table whose runs overlap or leave the numbers is damage.
TEST(RecordCodecTest, ARecordCarriesTheReplyTable) {
  JournalReplyTable table{"out/rep_", {}, std::bitset<65536>()};
  for (const std::size_t bit : {0u, 1u, 2u, 7u, 32769u, 65535u}) table.names.set(bit);
  for (const std::size_t bit : {3u, 4u, 65534u}) table.mayMake->set(bit);
  // The numbers a run may make: none taken is not the same as not said
  // (a table of an earlier build).
  JournalReplyTable noneTaken{"out/", {}, std::bitset<65536>()};
  JournalReplyTable notSaid{"out/", {}, std::nullopt};
  std::uint64_t whole = 0;
  const std::vector<JournalRecord> read = DecodeJournal(
      EncodeJournalRecord(1, {}, {}, table) + EncodeJournalRecord(2, {}, {}) +
          EncodeJournalRecord(3, {}, {}, noneTaken) + EncodeJournalRecord(4, {}, {}, notSaid),
      whole);
  ASSERT_EQ(read.size(), 4u);
  ASSERT_TRUE(read[0].replies.has_value());
  EXPECT_EQ(read[0].replies->prefix, "out/rep_");
  EXPECT_EQ(read[0].replies->names, table.names);
  EXPECT_EQ(read[0].replies->mayMake, table.mayMake);
  EXPECT_FALSE(read[1].replies.has_value());
  ASSERT_TRUE(read[2].replies.has_value() && read[2].replies->mayMake.has_value());
  EXPECT_TRUE(read[2].replies->mayMake->none());
  ASSERT_TRUE(read[3].replies.has_value());
  EXPECT_FALSE(read[3].replies->mayMake.has_value());
  JournalReplyTable empty{"out/", {}, std::nullopt};
  ASSERT_EQ(DecodeJournal(EncodeJournalRecord(1, {}, {}, empty), whole).size(), 1u);
  // The second of the four runs (0+3, 7+1, ...) made to begin at 2, its CRC
  // made right: the runs overlap.
  std::string bad =
      EncodeJournalRecord(1, {}, {}, JournalReplyTable{table.prefix, table.names, std::nullopt});
  bad[bad.size() - 24] = 2;
  const std::uint32_t crc = Crc32(bad.substr(12));
  for (int i = 0; i < 4; ++i) bad[8 + i] = static_cast<char>((crc >> (8 * i)) & 0xff);
  EXPECT_EQ(DecodeJournal(bad, whole).size(), 0u);
  bad[bad.size() - 24] = 4;  // apart from the first: whole again
  const std::uint32_t fixed = Crc32(bad.substr(12));
  for (int i = 0; i < 4; ++i) bad[8 + i] = static_cast<char>((fixed >> (8 * i)) & 0xff);
  ASSERT_EQ(DecodeJournal(bad, whole).size(), 1u);
}

}  // namespace

}  // namespace krv
