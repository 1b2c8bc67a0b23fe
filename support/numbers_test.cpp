// Tests of the 16-bit integers' texts.
#include "support/numbers.h"

#include <gtest/gtest.h>

#include <string>

namespace krv {

namespace {

// Checks the number texts in both directions, mostly against tables of inputs and expected
// results. The table loops print the input with a mismatch, so a failing row can be found. The
// edges covered are values without room for a sign, refused bytes and 16-bit wrap-around.
TEST(IntToText, FiveCharactersRightAligned) {
  const struct {
    Int16 value;
    const char* text;
  } cases[] = {
      {0, "    0"},      {7, "    7"},      {42, "   42"},     {-5, "   -5"},
      {-1234, "-1234"},  {12345, "12345"},  {32767, "32767"},  {-9999, "-9999"},
      {-10000, "10000"}, {-12345, "12345"}, {-32768, "32768"},  // no room for the sign
  };
  for (const auto& c : cases) EXPECT_EQ(IntToText(c.value), c.text) << c.value;
}

TEST(ReplyNumberText, AtLeastThreeDigitsZeroFilled) {
  EXPECT_EQ(ReplyNumberText(7), "007");
  EXPECT_EQ(ReplyNumberText(123), "123");
  EXPECT_EQ(ReplyNumberText(1000), "1000");
}

TEST(TextToInt, AcceptsDigitsSpacesAndMinusAnywhere) {
  const struct {
    const char* text;
    bool ok;
    Int16 value;
  } cases[] = {
      {" 12", true, 12},       {"1 2", true, 12},      {"12-", true, -12}, {"-12", true, -12},
      {"--5", true, -5},       {"+5", false, 0},       {"12a", false, 0},  {"7.5", false, 0},
      {"  7 ", true, 7},       {"-", true, 0},         {"", false, 0},     {"   ", true, 0},
      {"40000", true, -25536}, {"32767", true, 32767}, {"65536", true, 0},
  };
  for (const auto& c : cases) {
    // Starts at 99, so a refused text passes only if TextToInt itself sets the value to 0.
    Int16 value = 99;
    EXPECT_EQ(TextToInt(c.text, value), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  Int16 value = 1;
  // Only acceptance of the 255 digits is checked here, not the wrapped value.
  EXPECT_TRUE(TextToInt(std::string(255, '1'), value));  // wraps, never overflows
}

}  // namespace

}  // namespace krv
