// Tests of the user register on temporary directories.

#include "register/register.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "bench/crafted_callsigns.h"
#include "platform/record_file.h"
#include "support/dates.h"
#include "support/fixed_names.h"
#include "testkit/scratch.h"

namespace krv {

namespace {

const RegisterSettings kServer{"At First", false};
const RegisterSettings kEditor{" First", true};

// Runs each test in a fresh temporary directory, since the register is
// always the relative name USER.SV.
class RegisterTest : public testkit::ScratchDirTest {
 protected:
  static void WriteRegister(const std::string& bytes) { testkit::WriteFile(kRegisterName, bytes); }
  static std::string ReadRegister() { return testkit::ReadFile(kRegisterName); }
  static bool RegisterExists() { return std::filesystem::exists(kRegisterName); }
};

UserRecord Record(const std::string& call, Int16 vacation, Int16 files, const std::string& first,
                  const std::string& last, std::uint8_t attributes) {
  UserRecord r;
  r.callsign = call;
  r.vacationCount = vacation;
  r.fileServerCount = files;
  r.firstDate = first;
  r.lastDate = last;
  r.attributes = attributes;
  return r;
}

// What WriteUser is given: the two counts and the first date, neither
// invoice nor exclusion.
UserValues Values(Int16 vacation, Int16 files, const std::string& first) {
  UserValues values;
  values.vacationCount = vacation;
  values.fileServerCount = files;
  values.firstDate = first;
  return values;
}

TEST_F(RegisterTest, MissingRegisterGivesDefaultsAndIsNotCreated) {
  const UserValues server = ReadUser("JA1ABC", kServer);
  EXPECT_EQ(server.vacationCount, 0);
  EXPECT_EQ(server.fileServerCount, 0);
  EXPECT_EQ(server.firstDate.str(), "At First");
  EXPECT_EQ(server.lastDate.str(), "At First");
  EXPECT_FALSE(server.invoiceOn);
  EXPECT_FALSE(server.excludedUser);
  const UserValues editor = ReadUser("JA1ABC", kEditor);
  EXPECT_EQ(editor.firstDate.str(), " First");
  EXPECT_TRUE(editor.invoiceOn);
  EXPECT_FALSE(RegisterExists());
}

TEST_F(RegisterTest, FirstWriteCreatesTheRegisterWithTodayAsFirstDate) {
  UserValues invoiced = Values(2, 3, "950101");
  invoiced.invoiceOn = true;
  WriteUser("JA1ABC", invoiced, kServer);
  const std::string today = TodayText();
  EXPECT_EQ(ReadRegister(), EncodeRecord(Record("JA1ABC", 2, 3, today, today, 1)));
}

TEST_F(RegisterTest, NewCallsignIsAppendedKnownOneOverwritten) {
  WriteRegister(EncodeRecord(Record("JA1ABC", 1, 2, "950101", "950102", 0)) +
                EncodeRecord(Record("JA2XYZ", 5, 6, "950201", "950202", 1)));
  const std::string today = TodayText();

  UserValues excluded = Values(0, 0, "At First");
  excluded.excludedUser = true;
  WriteUser("JA3NEW", excluded, kServer);
  std::string bytes = ReadRegister();
  ASSERT_EQ(bytes.size(), 3 * kRecordSize);
  EXPECT_EQ(bytes.substr(2 * kRecordSize), EncodeRecord(Record("JA3NEW", 0, 0, today, today, 2)));

  UserValues both = Values(9, 6, "95020199");
  both.invoiceOn = true;
  both.excludedUser = true;
  WriteUser("JA2XYZ", both, kServer);
  const std::string before = bytes;
  bytes = ReadRegister();
  ASSERT_EQ(bytes.size(), before.size());
  EXPECT_EQ(bytes.substr(0, kRecordSize), before.substr(0, kRecordSize));
  EXPECT_EQ(bytes.substr(kRecordSize, kRecordSize),
            EncodeRecord(Record("JA2XYZ", 9, 6, "950201", today, 3)));
  EXPECT_EQ(bytes.substr(2 * kRecordSize), before.substr(2 * kRecordSize));

  const UserValues known = ReadUser("JA2XYZ", kServer);
  EXPECT_EQ(known.vacationCount, 9);
  EXPECT_EQ(known.firstDate.str(), "950201");
  EXPECT_EQ(known.lastDate.str(), today);
  EXPECT_TRUE(known.invoiceOn);
  EXPECT_TRUE(known.excludedUser);
}

TEST_F(RegisterTest, KeyIsTheFirstSixCharactersAndCaseMatters) {
  WriteRegister(EncodeRecord(Record("JA1ABC", 4, 0, "950101", "950101", 0)));
  EXPECT_EQ(ReadUser("JA1ABCD", kServer).vacationCount, 4);
  EXPECT_EQ(ReadUser("ja1abc", kServer).firstDate.str(), "At First");

  WriteUser("JA1ABCXYZ", Values(5, 0, "950101"), kServer);
  EXPECT_EQ(ReadRegister().size(), kRecordSize);
  EXPECT_EQ(ReadUser("JA1ABC", kServer).vacationCount, 5);

  WriteUser("ja1abc", Values(1, 0, "At First"), kServer);
  EXPECT_EQ(ReadRegister().size(), 2 * kRecordSize);
  EXPECT_EQ(ReadUser("JA1ABC", kServer).vacationCount, 5);
  EXPECT_EQ(ReadUser("ja1abc", kServer).vacationCount, 1);
}

TEST_F(RegisterTest, FirstOfDuplicateRecordsWins) {
  WriteRegister(EncodeRecord(Record("JA1ABC", 1, 0, "950101", "950101", 0)) +
                EncodeRecord(Record("JA1ABC", 2, 0, "950101", "950101", 0)));
  EXPECT_EQ(ReadUser("JA1ABC", kServer).vacationCount, 1);
  WriteUser("JA1ABC", Values(7, 0, "950101"), kServer);
  EXPECT_EQ(DecodeRecord(ReadRegister().substr(0, kRecordSize)).vacationCount, 7);
  EXPECT_EQ(DecodeRecord(ReadRegister().substr(kRecordSize)).vacationCount, 2);
}

TEST_F(RegisterTest, EmptyRegisterHasNoRecords) {
  WriteRegister("");
  EXPECT_EQ(ReadUser("JA1ABC", kServer).firstDate.str(), "At First");
  EXPECT_EQ(ReadRegister(), "");
  WriteUser("JA1ABC", Values(0, 1, "At First"), kServer);
  const std::string today = TodayText();
  EXPECT_EQ(ReadRegister(), EncodeRecord(Record("JA1ABC", 0, 1, today, today, 0)));
}

TEST_F(RegisterTest, EmptyCallsignIsAnOrdinaryKey) {
  WriteRegister(EncodeRecord(Record("JA1ABC", 1, 0, "950101", "950101", 0)) +
                EncodeRecord(Record("", 3, 0, "950101", "950101", 0)));
  EXPECT_EQ(ReadUser("", kServer).vacationCount, 3);
}

TEST_F(RegisterTest, IncompleteLastRecordIsAReadFailure) {
  WriteRegister(EncodeRecord(Record("JA1ABC", 1, 0, "950101", "950101", 0)) + "X");
  // A match before the incomplete record is found normally.
  EXPECT_EQ(ReadUser("JA1ABC", kServer).vacationCount, 1);
  WriteUser("JA1ABC", Values(2, 0, "950101"), kServer);
  EXPECT_EQ(ReadRegister().size(), kRecordSize + 1);
  EXPECT_EXIT(ReadUser("OTHER", kServer), ::testing::ExitedWithCode(EIO), "");
  EXPECT_EXIT(WriteUser("OTHER", Values(0, 0, "At First"), kServer), ::testing::ExitedWithCode(EIO),
              "");
  EXPECT_EQ(ReadRegister().size(), kRecordSize + 1);
}

TEST_F(RegisterTest, ScanCrossesBlockBoundaries) {
  // Two whole blocks of the scan and part of a third: every record is
  // searched for, so each position within a block and each boundary is met.
  constexpr int kRecords = 5100;
  std::string bytes;
  for (int i = 0; i < kRecords; ++i) {
    bytes += EncodeRecord(
        Record("C" + std::to_string(i), static_cast<Int16>(i), 0, "950101", "950101", 0));
  }
  WriteRegister(bytes);
  platform::RecordFile file;
  ASSERT_EQ(file.Open(kRegisterName), 0);
  for (int i = 0; i < kRecords; ++i) {
    const FindResult found = FindUser(file, "C" + std::to_string(i));
    ASSERT_TRUE(found.found) << i;
    ASSERT_EQ(found.recordNumber, i);
  }
  const FindResult missing = FindUser(file, "NOBODY");
  EXPECT_FALSE(missing.found);
  EXPECT_EQ(missing.recordNumber, kRecords);
  std::int32_t visited = 0;
  ForEachRecord(file, [&](std::int32_t number, const UserRecord& record) {
    EXPECT_EQ(record.vacationCount, number);
    ++visited;
    return true;
  });
  EXPECT_EQ(visited, kRecords);
  file.Close();
  EXPECT_EQ(ReadUser("C5099", kServer).vacationCount, 5099);
}

// Raw records whose callsign positions after the length hold other bytes,
// and length bytes other than the text's length.
TEST_F(RegisterTest, SearchComparesOnlyTheSignificantCallsignPositions) {
  auto raw = [](unsigned char length, const char(&positions)[7], Int16 number) {
    std::string bytes = EncodeRecord(Record("", number, 0, "950101", "950101", 0));
    bytes[0] = static_cast<char>(length);
    bytes.replace(1, 6, positions, 6);
    return bytes;
  };
  WriteRegister(raw(5, "ABCDEF", 0) +     // five characters: ABCDE
                raw(3, "ABCxyz", 1) +     // ABC
                raw(9, "ABCDEF", 2) +     // a length above 6 reads as 6
                raw(6, "ABCDEF", 3) +     // the same callsign again
                raw(0, "QQQQQQ", 4) +     // the empty callsign
                raw(2, "abcdef", 5) +     // ab
                raw(6, "XYZ\0\0\0", 6));  // six positions, three of them NUL
  const struct {
    std::string key;
    bool found;
    std::int32_t number;
  } cases[] = {
      {"ABCDE", true, 0},
      {"ABCDEF", true, 2},
      {"ABCDEFGH", true, 2},
      {"ABC", true, 1},
      {"ABCxyz", false, 7},
      {"AB", false, 7},
      {"", true, 4},
      {"ab", true, 5},
      {std::string("ABC\0", 4), false, 7},
      {"abc", false, 7},
      {std::string("XYZ\0\0\0", 6), true, 6},
      {"XYZ", false, 7},
  };
  platform::RecordFile file;
  ASSERT_EQ(file.Open(kRegisterName), 0);
  for (const auto& c : cases) {
    const FindResult result = FindUser(file, c.key);
    EXPECT_EQ(result.found, c.found) << c.key;
    EXPECT_EQ(result.recordNumber, c.number) << c.key;
  }
  file.Close();
  EXPECT_EQ(ReadUser("ABCDEF", kServer).vacationCount, 2);
}

// A record as another program may have left it: any length byte, and any
// bytes in the callsign positions.
std::string RawRecord(unsigned char length, const std::string& positions, Int16 number) {
  std::string bytes = EncodeRecord(Record("", number, 0, "950101", "950101", 0));
  bytes[0] = static_cast<char>(length);
  bytes.replace(1, 6, (positions + std::string(6, '\0')).substr(0, 6));
  return bytes;
}

// One register operation of a sequence: a read, or a write of `count`.
struct Op {
  bool write = false;
  std::string call;
  Int16 count = 0;
};

// Writes kept in memory and laid over reads, as a run's journal keeps
// them until it commits.
class MemoryStage : public RecordStage {
 public:
  void Stage(std::uint64_t offset, const std::string& bytes) override { writes_[offset] = bytes; }
  void LayOver(std::uint64_t offset, std::size_t size, std::string& bytes) const override {
    for (const auto& [at, record] : writes_) {
      if (at < offset || at + record.size() > offset + size) continue;
      if (bytes.size() < at - offset + record.size()) bytes.resize(at - offset + record.size());
      bytes.replace(at - offset, record.size(), record);
    }
  }
  // The writes made in the file, as a commit makes them.
  void Commit() {
    platform::RecordFile file;
    ASSERT_EQ(file.Open(kRegisterName), 0);
    for (const auto& [at, record] : writes_) file.WriteAt(at, record);
    file.Close();
    writes_.clear();
  }

 private:
  std::map<std::uint64_t, std::string> writes_;
};

// How a transcript reaches the register: by the plain search, or through
// one index for the whole sequence, told to expect `expected` and with
// its writes staged and committed every `commitEvery` operations (0: not
// staged).
struct Way {
  bool indexed = false;
  std::vector<std::string> expected;
  int commitEvery = 0;
};
const Way kLinear{};
const Way kIndexed{true, {}, 0};

// What the sequence gives on a register that starts as `initial` (none:
// no USER.SV), by `way`: each read's values, the record number each
// callsign of `probes` is found at, and the register's bytes at the end.
std::string Transcript(const std::optional<std::string>& initial, const std::vector<Op>& ops,
                       const std::vector<std::string>& probes, const Way& way) {
  std::filesystem::remove(kRegisterName);
  if (initial) testkit::WriteFile(kRegisterName, *initial);
  RegisterIndex index;
  index.Expect(way.expected);
  MemoryStage memory;
  MemoryStage* stage = way.commitEvery > 0 ? &memory : nullptr;
  const bool indexed = way.indexed;
  std::string out;
  int done = 0;
  for (const Op& op : ops) {
    if (stage != nullptr && ++done % way.commitEvery == 0 && index.IsOpen()) stage->Commit();
    if (op.write) {
      UserValues values = Values(op.count, 1, op.count % 2 ? "At First" : "9501");
      values.invoiceOn = op.count % 3 == 0;
      if (indexed) {
        WriteUser(index, op.call, values, kServer, stage);
      } else {
        WriteUser(op.call, values, kServer);
      }
      continue;
    }
    const UserValues v =
        indexed ? ReadUser(index, op.call, kServer, stage) : ReadUser(op.call, kServer);
    out += std::to_string(v.vacationCount) + "," + std::to_string(v.fileServerCount) + "," +
           v.firstDate.str() + "," + v.lastDate.str() + "," + (v.invoiceOn ? "I" : "E") +
           (v.excludedUser ? "X" : "") + ";";
  }
  if (stage != nullptr && index.IsOpen()) stage->Commit();
  platform::RecordFile file;
  if (file.OpenIfExists(kRegisterName)) {
    for (const std::string& probe : probes) {
      const FindResult r = indexed ? index.Find(file, probe) : FindUser(file, probe);
      out += (r.found ? "found " : "free ") + std::to_string(r.recordNumber) + ";";
    }
    file.Close();
  }
  return out + "|" +
         (initial || std::filesystem::exists(kRegisterName) ? testkit::ReadFile(kRegisterName)
                                                            : "");
}

TEST_F(RegisterTest, IndexedSearchAgreesWithTheLinearOneOnAwkwardRegisters) {
  const std::string six = "ABCDEF";
  const std::string nul3("XY\0", 3);
  const std::vector<std::string> probes = {"ABCDEF", "ABCDEFG", "ABCDE", "ABC",  "abc", "",
                                           nul3,     "XY",      "NEW1",  "new1", "ZZ"};
  const Op read[] = {{false, "ABCDEF"}, {false, "ABCDEFG"}, {false, "ABCDE"}, {false, "ABC"},
                     {false, "abc"},    {false, ""},        {false, nul3},    {false, "XY"}};
  std::vector<Op> readAll(std::begin(read), std::end(read));
  // New callsigns written in the run and found again, a known one
  // rewritten, a duplicate's first record rewritten.
  std::vector<Op> mixed = readAll;
  for (const Op& op : std::vector<Op>{{true, "NEW1", 4},
                                      {false, "NEW1"},
                                      {true, "NEW1", 5},
                                      {true, "new1", 6},
                                      {false, "NEW1"},
                                      {false, "new1"},
                                      {true, "ABCDEFGH", 7},
                                      {true, "ABC", 8},
                                      {false, "ABCDEF"},
                                      {false, "ABC"}}) {
    mixed.push_back(op);
  }
  mixed.insert(mixed.end(), readAll.begin(), readAll.end());

  const struct {
    const char* name;
    std::optional<std::string> initial;
  } registers[] = {
      {"no register", std::nullopt},
      {"empty register", std::string()},
      {"duplicates", RawRecord(3, "ABC", 1) + RawRecord(3, "ABC", 2) + RawRecord(6, six, 3) +
                         RawRecord(6, six, 4)},
      {"case", RawRecord(3, "abc", 1) + RawRecord(3, "ABC", 2) + RawRecord(4, "new1", 3)},
      {"lengths above six", RawRecord(7, six, 1) + RawRecord(255, six, 2) + RawRecord(6, six, 3)},
      {"bytes after the length",
       RawRecord(3, "ABCxyz", 1) + RawRecord(5, six, 2) + RawRecord(0, "QQQQQQ", 3)},
      {"NUL in callsigns",
       RawRecord(3, std::string("XY\0\0\0\0", 6), 1) + RawRecord(2, "XY\x01", 2)},
  };
  for (const auto& r : registers) {
    for (const std::vector<Op>* ops : {&readAll, &mixed}) {
      EXPECT_EQ(Transcript(r.initial, *ops, probes, kIndexed),
                Transcript(r.initial, *ops, probes, kLinear))
          << r.name;
    }
  }
}

TEST_F(RegisterTest, IndexedSearchAgreesWithTheLinearOneOnRandomRegisters) {
  // Few distinct callsigns, so that duplicates, case twins and cuts to six
  // meet often; length bytes beyond six and stray bytes after the length.
  const std::vector<std::string> calls = {
      "A", "a", "AB", "ABCDEF", "abcdef", "ABCDEFG", "ABCDEZ", std::string("A\0", 2), ""};
  std::mt19937 random(20240615);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  for (int round = 0; round < 300; ++round) {
    std::optional<std::string> initial;
    if (pick(8) != 0) {
      initial.emplace();
      const std::size_t records = pick(12);
      for (std::size_t i = 0; i < records; ++i) {
        const std::string& call = calls[pick(calls.size())];
        const std::size_t length = std::min<std::size_t>(call.size(), 6);
        const unsigned char lengthByte =
            static_cast<unsigned char>(length == 6 && pick(3) == 0 ? 6 + pick(4) : length);
        *initial += RawRecord(lengthByte, call.substr(0, 6) + "pqrstu", static_cast<Int16>(i));
      }
    }
    std::vector<Op> ops(1 + pick(16));
    for (Op& op : ops)
      op = Op{pick(2) == 0, calls[pick(calls.size())], static_cast<Int16>(pick(9))};
    ASSERT_EQ(Transcript(initial, ops, calls, kIndexed), Transcript(initial, ops, calls, kLinear))
        << "round " << round;
  }
}

TEST_F(RegisterTest, IndexOfExpectedCallsignsAgreesWithTheLinearSearch) {
  // Registers four or more times the expected callsigns, so that the build
  // enters theirs alone; operations on the others too, with writes staged
  // as a run stages them and committed now and then, so that the records
  // of the rest are entered late, with new records not yet in the file.
  const std::vector<std::string> calls = {
      "A", "a", "AB", "ABCDEF", "abcdef", "ABCDEFG", "ABCDEZ", std::string("A\0", 2), ""};
  std::mt19937 random(20261220);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  for (int round = 0; round < 400; ++round) {
    std::string initial;
    const std::size_t records = 4 + pick(20);
    for (std::size_t i = 0; i < records; ++i) {
      const std::string& call = calls[pick(calls.size())];
      const std::size_t length = std::min<std::size_t>(call.size(), 6);
      initial += RawRecord(static_cast<unsigned char>(length), call.substr(0, 6) + "pqrstu",
                           static_cast<Int16>(i));
    }
    Way way{true, {}, static_cast<int>(pick(4))};
    for (std::size_t i = 1 + pick(records / 4); i > 0; --i) {
      way.expected.push_back(calls[pick(calls.size())] + (pick(2) ? "XYZ" : ""));
    }
    std::vector<Op> ops(1 + pick(16));
    for (Op& op : ops) {
      // Mostly the expected callsigns, as the run's senders are.
      const std::string& call =
          pick(4) != 0 ? way.expected[pick(way.expected.size())] : calls[pick(calls.size())];
      op = Op{pick(2) == 0, call, static_cast<Int16>(pick(9))};
    }
    ASSERT_EQ(Transcript(initial, ops, calls, way), Transcript(initial, ops, calls, kLinear))
        << "round " << round;
  }
}

TEST_F(RegisterTest, IndexedSearchFailsOnAnIncompleteRecordAsTheLinearOne) {
  WriteRegister(EncodeRecord(Record("JA1ABC", 1, 0, "950101", "950101", 0)) + "X");
  RegisterIndex index;
  // The index is built; a match before the incomplete record is found.
  EXPECT_EQ(ReadUser(index, "JA1ABC", kServer).vacationCount, 1);
  WriteUser(index, "JA1ABC", Values(2, 0, "950101"), kServer);
  EXPECT_EQ(ReadUser(index, "JA1ABC", kServer).vacationCount, 2);
  EXPECT_EXIT(ReadUser(index, "OTHER", kServer), ::testing::ExitedWithCode(EIO), "");
  EXPECT_EXIT(WriteUser(index, "OTHER", Values(0, 0, "At First"), kServer),
              ::testing::ExitedWithCode(EIO), "");
  EXPECT_EQ(ReadRegister().size(), kRecordSize + 1);
}

TEST_F(RegisterTest, IndexKeepsItsRegisterOpenUntilDropped) {
  WriteRegister(EncodeRecord(Record("JA1ABC", 1, 0, "950101", "950101", 0)));
  RegisterIndex index;
  EXPECT_EQ(ReadUser(index, "JA2XYZ", kServer).firstDate.str(), "At First");
  EXPECT_TRUE(index.IsOpen());
  // The run's own writes through the index are seen at once, and reach the
  // file itself.
  WriteUser(index, "JA3NEW", Values(2, 0, "At First"), kServer);
  EXPECT_EQ(ReadUser(index, "JA3NEW", kServer).vacationCount, 2);
  EXPECT_EQ(ReadUser("JA3NEW", kServer).vacationCount, 2);
  EXPECT_EQ(ReadRegister().size(), 2 * kRecordSize);

  // A write the index did not make is seen once the index is dropped, as
  // the server drops it after anything of its own that may write files.
  WriteUser("JA2XYZ", Values(3, 0, "950101"), kServer);
  index.Drop();
  EXPECT_FALSE(index.IsOpen());
  EXPECT_EQ(ReadUser(index, "JA2XYZ", kServer).vacationCount, 3);
  // A register replaced by another file: the new one, not the one held.
  WriteRegister(EncodeRecord(Record("JA9OTH", 9, 0, "950101", "950101", 0)));
  index.Drop();
  EXPECT_EQ(ReadUser(index, "JA9OTH", kServer).vacationCount, 9);
  EXPECT_EQ(ReadUser(index, "JA2XYZ", kServer).firstDate.str(), "At First");
  // A register removed: defaults, then a new register of one record.
  std::filesystem::remove(kRegisterName);
  index.Drop();
  EXPECT_EQ(ReadUser(index, "JA1ABC", kServer).firstDate.str(), "At First");
  EXPECT_FALSE(index.IsOpen());
  EXPECT_FALSE(std::filesystem::exists(kRegisterName));
  WriteUser(index, "JA1ABC", Values(4, 0, "At First"), kServer);
  EXPECT_EQ(ReadRegister().size(), kRecordSize);
  EXPECT_EQ(ReadUser(index, "JA1ABC", kServer).vacationCount, 4);
  WriteUser(index, "JA1ABD", Values(5, 0, "At First"), kServer);
  EXPECT_EQ(ReadUser("JA1ABD", kServer).vacationCount, 5);

  // FindUser on a file of its own still indexes anew a register whose
  // length is not the one the index knows.
  WriteUser("JA7LIN", Values(7, 0, "950101"), kServer);
  platform::RecordFile file;
  ASSERT_EQ(file.Open(kRegisterName), 0);
  const FindResult found = index.Find(file, "JA7LIN");
  EXPECT_TRUE(found.found);
  EXPECT_EQ(found.recordNumber, 2);
  file.Close();
}

TEST_F(RegisterTest, IndexOverAnUnusableRegisterTestsItEachTime) {
  // A read-only register gives the defaults and no open file; a write then
  // fails as without the index, and a register made usable again is found.
  WriteRegister(EncodeRecord(Record("JA1ABC", 1, 0, "950101", "950101", 0)));
  std::filesystem::permissions(kRegisterName, std::filesystem::perms::owner_read);
  RegisterIndex index;
  EXPECT_EQ(ReadUser(index, "JA1ABC", kServer).firstDate.str(), "At First");
  EXPECT_FALSE(index.IsOpen());
  EXPECT_EXIT(WriteUser(index, "JA1ABC", Values(2, 0, "950101"), kServer),
              ::testing::ExitedWithCode(EACCES), "");
  std::filesystem::permissions(
      kRegisterName, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(ReadUser(index, "JA1ABC", kServer).vacationCount, 1);
  EXPECT_TRUE(index.IsOpen());
}

TEST_F(RegisterTest, IndexCrossesBlockBoundariesAndGrows) {
  // Two whole blocks of the build's read and part of a third, a duplicate
  // of an early callsign near the end, then enough new callsigns to make
  // the table grow several times.
  constexpr int kRecords = 21000;
  std::string bytes;
  for (int i = 0; i < kRecords; ++i) {
    const std::string call = i == kRecords - 2 ? "C5" : "C" + std::to_string(i);
    bytes += EncodeRecord(Record(call, static_cast<Int16>(i), 0, "950101", "950101", 0));
  }
  WriteRegister(bytes);
  RegisterIndex index;
  EXPECT_EQ(ReadUser(index, "C5", kServer).vacationCount, 5);
  for (int i = kRecords; i < 3 * kRecords; ++i) {
    WriteUser(index, "C" + std::to_string(i), Values(1, 0, "At First"), kServer);
  }
  platform::RecordFile file;
  ASSERT_EQ(file.Open(kRegisterName), 0);
  for (int i = 0; i < 3 * kRecords; ++i) {
    if (i == kRecords - 2) continue;  // its callsign is C5's
    const FindResult found = index.Find(file, "C" + std::to_string(i));
    ASSERT_TRUE(found.found) << i;
    ASSERT_EQ(found.recordNumber, i);
  }
  EXPECT_EQ(index.Find(file, "NOBODY").recordNumber, 3 * kRecords);
  file.Close();
  // The same register indexed afresh, in one build of every record.
  index.Drop();
  ASSERT_EQ(file.Open(kRegisterName), 0);
  for (int i : {0, 5, kRecords - 1, kRecords, 3 * kRecords - 1}) {
    EXPECT_EQ(index.Find(file, "C" + std::to_string(i)).recordNumber, i) << i;
  }
  EXPECT_EQ(index.Find(file, "NOBODY").recordNumber, 3 * kRecords);
  file.Close();
}

TEST_F(RegisterTest, IndexFindsEveryRecordOfACraftedRegister) {
  // Callsigns crafted to share a slot under a fixed hash, a duplicate of one
  // of them last, then new callsigns enough to grow the table: under the
  // run's keyed hash, and under a hash that puts every key on one slot (one
  // cluster over the whole table), each record is found at its number, the
  // duplicate's first record wins and a stranger gets the record count.
  const std::vector<std::string> calls = CraftedCallsigns(3000);
  ASSERT_EQ(calls.size(), 3000u);
  std::string bytes;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    bytes += EncodeRecord(Record(calls[i], static_cast<Int16>(i), 0, "950101", "950101", 0));
  }
  bytes += EncodeRecord(Record(calls[7], 9999, 0, "950101", "950101", 0));
  const int records = static_cast<int>(calls.size()) + 1;
  const CallsignHash oneSlot;  // all tables zero
  for (const bool keyed : {true, false}) {
    WriteRegister(bytes);
    RegisterIndex index = keyed ? RegisterIndex() : RegisterIndex(oneSlot);
    ASSERT_TRUE(index.OpenRegister());
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const FindResult found = index.Lookup(calls[i]);
      ASSERT_TRUE(found.found) << keyed << " " << i;
      ASSERT_EQ(found.recordNumber, static_cast<int>(i)) << keyed;
    }
    EXPECT_EQ(index.Lookup("NOBODY").recordNumber, records) << keyed;
    for (int i = 0; i < 3000; ++i) {
      WriteUser(index, "N" + std::to_string(i), Values(1, 0, "At First"), kServer);
    }
    EXPECT_EQ(index.Lookup(calls[7]).recordNumber, 7) << keyed;
    EXPECT_EQ(index.Lookup("N0").recordNumber, records) << keyed;
    EXPECT_EQ(index.Lookup("N2999").recordNumber, records + 2999) << keyed;
    EXPECT_EQ(index.Lookup("NOBODY").recordNumber, records + 3000) << keyed;
  }
}

}  // namespace

}  // namespace krv
