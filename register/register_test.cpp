// Tests of the user register on temporary directories.
#include "register/register.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>

#include "platform/console.h"
#include "platform/files.h"
#include "testkit/scratch.h"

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

  // What ShowUserRegister prints (standard output caught in a file).
  static std::string ShowOutput() {
    const int saved = dup(1);
    const int fd = open("show.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    close(fd);
    ShowUserRegister();
    platform::ConsoleFlush();
    dup2(saved, 1);
    close(saved);
    return testkit::ReadFile("show.out");
  }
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

TEST(RecordCoding, EncodesTheExactLayout) {
  const std::string bytes = EncodeRecord(Record("JA1AB", 0x0102, -2, "950307", "9601", 3));
  const std::string expected(
      "\x05JA1AB\0"
      "\x02\x01"
      "\xFE\xFF"
      "\x06"
      "950307"
      "\x04"
      "9601\0\0"
      "\x03",
      26);
  EXPECT_EQ(bytes, expected);
}

TEST(RecordCoding, DecodeIgnoresBytesAfterLengthsAndReadsLongLengthsAsSix) {
  const std::string bytes(
      "\x09"
      "ABCDEF"
      "\x07\x00"
      "\x00\x80"
      "\x02"
      "95xxxx"
      "\xFF"
      "960101"
      "\xFD",
      26);
  const UserRecord r = DecodeRecord(bytes);
  EXPECT_EQ(r.callsign.str(), "ABCDEF");
  EXPECT_EQ(r.vacationCount, 7);
  EXPECT_EQ(r.fileServerCount, -32768);
  EXPECT_EQ(r.firstDate.str(), "95");
  EXPECT_EQ(r.lastDate.str(), "960101");
  EXPECT_EQ(r.attributes, 0xFD);
  // Written back, the ignored positions become 0 bytes.
  EXPECT_EQ(EncodeRecord(r).substr(11, 7), std::string("\x02"
                                                       "95\0\0\0\0",
                                                       7));
}

TEST(Bits, SetAndTest) {
  std::uint8_t value = 0x80;
  SetBit(value, 1);
  EXPECT_EQ(value, 0x82);
  SetBit(value, 1);
  EXPECT_EQ(value, 0x82);
  EXPECT_TRUE(BitIsSet(value, 7));
  EXPECT_TRUE(BitIsSet(value, 1));
  EXPECT_FALSE(BitIsSet(value, 0));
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

TEST_F(RegisterTest, DisplayShowsEveryRecordWithAttributeLetters) {
  WriteRegister(EncodeRecord(Record("JA1ABC", 3, 12, "950101", "950307", 0)) +
                EncodeRecord(Record("K1X", 32767, 2, "9501", "950307", 1)) +
                EncodeRecord(Record("JA2XYZ", -12345, 0, "950101", "950101", 2)) +
                EncodeRecord(Record("JA3ZZZ", 7, 0, "950101", "950101", 3)) +
                EncodeRecord(Record("JA4QQQ", 0, 0, "950101", "950101", 0xFD)));
  EXPECT_EQ(ShowOutput(),
            "*** KRV-Server Display mode ***\n"
            "  Callsign___First____Last___Mail_Server__Total___Attr_\n"
            "    JA1ABC  950101  950307      3     12     15   E\n"
            "       K1X  9501  950307  32767      2  32767   I\n"
            "    JA2XYZ  950101  950101  12345      0  12345   EX\n"
            "    JA3ZZZ  950101  950101      7      0      7   IX\n"
            "    JA4QQQ  950101  950101      0      0      0   I\n"
            "  -----------------------------------------------------\n");
}

TEST_F(RegisterTest, DisplayOfEmptyRegisterShowsHeadingAndClosingLine) {
  WriteRegister("");
  EXPECT_EQ(ShowOutput(),
            "*** KRV-Server Display mode ***\n"
            "  Callsign___First____Last___Mail_Server__Total___Attr_\n"
            "  -----------------------------------------------------\n");
}

TEST_F(RegisterTest, DisplayWithoutRegisterEndsTheRunWithZero) {
  EXPECT_EXIT(ShowOutput(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(testkit::ReadFile("show.out"),
            "*** KRV-Server Display mode ***\nNo file : USER.SV...\n");
}

TEST_F(RegisterTest, DisplayOfIncompleteRegisterFailsBeforeItsClosingLine) {
  WriteRegister(EncodeRecord(Record("JA1ABC", 1, 0, "950101", "950101", 0)) + "X");
  EXPECT_EXIT(ShowOutput(), ::testing::ExitedWithCode(EIO), "");
  EXPECT_EQ(testkit::ReadFile("show.out"),
            "*** KRV-Server Display mode ***\n"
            "  Callsign___First____Last___Mail_Server__Total___Attr_\n"
            "    JA1ABC  950101  950101      1      0      1   E\n");
}

}  // namespace
