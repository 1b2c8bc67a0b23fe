// The carried state as the journal keeps it: read back whole, a field a
// later build adds (or an earlier one lacks) read as absent, and the state
// of a record of the earlier format read in its fixed order.
#include "server/resume_state.h"

#include <gtest/gtest.h>

#include <string>

#include "journal/fields.h"

namespace krv {

namespace {

CarriedState Sample() {
  CarriedState state;
  state.header.msgFrom = "JA1ABC@JA1XYZ";
  state.header.fromCall = "JA1ABC";
  state.header.msgSubject = "files";
  state.header.msgType = 'P';
  state.command.currentCommand = "DA";
  state.command.currentFilePath = "files\\text\\README.TXT";
  state.command.commandLetter = 'D';
  state.command.heldNumber = -12345;
  state.command.passwordRefused = true;
  state.errorCount = 3;
  state.repliesMade = 32767;
  return state;
}

void ExpectSame(const CarriedState& a, const CarriedState& b) {
  EXPECT_EQ(EncodeCarriedState(a), EncodeCarriedState(b));
}

TEST(CarriedState, TaggedFieldsReadBackAndAbsentOnesKeepTheirDefaults) {
  const CarriedState sample = Sample();
  const std::string bytes = EncodeCarriedState(sample);
  CarriedState read;
  ASSERT_TRUE(DecodeCarriedState(bytes, read));
  ExpectSame(read, sample);

  // A field of a later build is skipped; none at all is the default state.
  FieldWriter later;
  later.Bytes(200, "a later field");
  ASSERT_TRUE(DecodeCarriedState(bytes + later.bytes(), read));
  ExpectSame(read, sample);
  ASSERT_TRUE(DecodeCarriedState("", read));
  ExpectSame(read, CarriedState());

  // Only the error count, as an earlier build that carried nothing else.
  FieldWriter one;
  one.Int(20, 4);
  ASSERT_TRUE(DecodeCarriedState(one.bytes(), read));
  CarriedState expected;
  expected.errorCount = 4;
  ExpectSame(read, expected);

  // Torn bytes and numbers out of range are damage; `state` stays.
  CarriedState kept = sample;
  EXPECT_FALSE(DecodeCarriedState(bytes.substr(0, bytes.size() - 1), kept));
  FieldWriter wide;
  wide.Int(18, 40000);  // a held number past 16 bits
  EXPECT_FALSE(DecodeCarriedState(wide.bytes(), kept));
  ExpectSame(kept, sample);
}

// The earlier format: each field a u32 length and its bytes, numbers in
// decimal, in a fixed order.
TEST(CarriedState, TheEarlierFormatIsRead) {
  std::string bytes;
  const auto put = [&bytes](const std::string& text) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((text.size() >> (8 * i)) & 0xff));
    bytes += text;
  };
  for (const char* text : {"", "", "JA1ABC@JA1XYZ", "", "files", "JA1ABC", "", "", ""}) put(text);
  put("80");  // 'P'
  for (const char* text : {"DA", "", "", ""}) put(text);
  put("files\\text\\README.TXT");
  for (const char* number : {"68", "0", "-12345", "1", "3", "32767"}) put(number);
  CarriedState read;
  ASSERT_TRUE(DecodeCarriedState(bytes, read, 1));
  ExpectSame(read, Sample());
  EXPECT_FALSE(DecodeCarriedState(bytes, read, 2));
  EXPECT_FALSE(DecodeCarriedState(bytes + "x", read, 1));
}

}  // namespace

}  // namespace krv
