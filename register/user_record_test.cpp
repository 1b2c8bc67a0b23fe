// Tests of the coding of register records.
#include "register/user_record.h"

#include <gtest/gtest.h>

#include <string>

namespace krv {

namespace {

TEST(RecordCoding, EncodesTheExactLayout) {
  // The two bytes of 0x0102 differ, so a swapped byte order would show: they must come out as 02
  // 01.
  const std::string bytes = EncodeRecord(UserRecord{.callsign = "JA1AB",
                                                    .vacationCount = 0x0102,
                                                    .fileServerCount = -2,
                                                    .firstDate = "950307",
                                                    .lastDate = "9601",
                                                    .attributes = 3});
  // The explicit 26 keeps the 0 bytes, the first of which would otherwise end the text. The length
  // 06 stands in a literal of its own because the digits after it would be read as part of its hex
  // escape.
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
  // Lengths 9 and 255 are both read as six, while length 2 yields "95" and drops the x's. The
  // counts 07 00 and 00 80 give 7 and 0x8000, the lowest Int16.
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
  EXPECT_EQ(EncodeRecord(r).substr(kFirstDateAt, 1 + kTextPositions), std::string("\x02"
                                                                                  "95\0\0\0\0",
                                                                                  7));
}

TEST(Bits, SetAndTest) {
  std::uint8_t value = 0x80;
  SetBit(value, 1);
  EXPECT_EQ(value, 0x82);
  // Setting a bit that is already set must change nothing; a toggle would give 0x80 here.
  SetBit(value, 1);
  EXPECT_EQ(value, 0x82);
  EXPECT_TRUE(BitIsSet(value, 7));
  EXPECT_TRUE(BitIsSet(value, 1));
  EXPECT_FALSE(BitIsSet(value, 0));
}

}  // namespace

}  // namespace krv
