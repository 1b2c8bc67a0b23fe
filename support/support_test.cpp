/*
 * Checks the shared helpers on literal inputs, with the limits of 16-bit numbers and 255-byte
 * texts among them. The number and command-word tests run through tables of cases, while the
 * others state their expectations one by one. The helpers keep no state, so the tests need no
 * fixture and can run in any order. Only the test of today's date depends on the clock, and it
 * looks at nothing but the length.
 */
#include "support/support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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

// The table shows that a minus counts wherever it stands and that two of them do not cancel out:
// "--5" is -5. "40000" wraps to 40000 - 65536 = -25536.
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
    // The value starts at 99, which no case expects, so the check after the call also proves that
    // a failed conversion sets 0.
    Int16 value = 99;
    EXPECT_EQ(TextToInt(c.text, value), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  Int16 value = 1;
  EXPECT_TRUE(TextToInt(std::string(255, '1'), value));  // wraps, never overflows
}

TEST(Padding, NeverShortensAndCutsAt255) {
  EXPECT_EQ(PadLeft("5", 2, '0'), "05");
  EXPECT_EQ(PadLeft("123", 2, '0'), "123");
  EXPECT_EQ(PadLeft("", 3, '0'), "000");
  EXPECT_EQ(PadRight("ab", 5), "ab   ");
  EXPECT_EQ(PadRight("ab", 0), "ab");
  EXPECT_EQ(PadRight("ab", -4), "ab");
  // The padding to 300 bytes is made first and then cut, which leaves 255.
  EXPECT_EQ(PadRight("x", 300).size(), 255u);
}

TEST(TextAfter, DropsTheFirstCountBytes) {
  EXPECT_EQ(TextAfter("abc", 3), "");
  EXPECT_EQ(TextAfter("abc", 10), "");
  EXPECT_EQ(TextAfter("abc", 0), "abc");
  EXPECT_EQ(TextAfter(".001", 1), "001");
  EXPECT_EQ(TextAfter("abc", -2), "abc");  // a negative count drops nothing
}

TEST(TrimAndCase, OnlySpacesAndAsciiLetters) {
  EXPECT_EQ(TrimLeft("   a b "), "a b ");
  EXPECT_EQ(TrimLeft("    "), "");
  // A tab is not trimmed, because only the space counts as white space.
  EXPECT_EQ(TrimLeft("\tx"), "\tx");
  EXPECT_EQ(UpperCase("aZ9"), "AZ9");
  // Bytes above 127 must pass through unchanged, even right before a letter that is changed.
  EXPECT_EQ(UpperCase("\xe4\x81z"), "\xe4\x81Z");
  EXPECT_EQ(ReplaceChar("DIR_*.TXT_>_X", '_', ' '), "DIR *.TXT > X");
}

TEST(Matching, SymmetricAndNeverOnEmpty) {
  EXPECT_TRUE(SuffixMatch("ABC.JPN", ".JPN"));
  EXPECT_TRUE(SuffixMatch(".JPN", "ABC.JPN"));
  EXPECT_TRUE(SuffixMatch("ab", "ab"));
  // Two empty texts are equal and still do not match, since an empty pattern is refused.
  EXPECT_FALSE(SuffixMatch("", ""));
  EXPECT_FALSE(SuffixMatch("ab", "ac"));
  EXPECT_TRUE(PrefixMatch("ABCD", "AB"));
  EXPECT_TRUE(PrefixMatch("AB", "ABCD"));
  EXPECT_FALSE(PrefixMatch("X", ""));
  EXPECT_FALSE(PrefixMatch("ab", "AB"));
  EXPECT_TRUE(CharInText("a-b", '-'));
  EXPECT_FALSE(CharInText("", '-'));
  // The explicit length of 3 keeps the zero byte in the string; built from the bare literal it
  // would end after the "a".
  EXPECT_TRUE(CharInText(std::string("a\0b", 3), '\0'));
}

TEST(SplitThree, SpacesOnlySeparate) {
  std::string a, b, c;
  SplitThree("   A  C:\\FILES\\   Docs  here", a, b, c);
  EXPECT_EQ(a, "A");
  EXPECT_EQ(b, "C:\\FILES\\");
  EXPECT_EQ(c, "Docs");
  SplitThree("", a, b, c);
  EXPECT_TRUE(a.empty() && b.empty() && c.empty());
  // The tab stays inside the first word, so only two words are found and the third output must be
  // emptied of its earlier content.
  SplitThree("x\ty z", a, b, c);
  EXPECT_EQ(a, "x\ty");
  EXPECT_EQ(b, "z");
  EXPECT_EQ(c, "");
  std::string line = "one two three";
  SplitThree(line, b, line, c);  // the line may also be an output
  EXPECT_EQ(b, "one");
  EXPECT_EQ(line, "two");
  EXPECT_EQ(c, "three");
}

// Both kinds of input are covered: one argument that holds several words, and arguments that hold
// none. In the last case byte 31 separates, while 127 and 233 belong to a word.
TEST(CommandWords, BytesZeroToThirtyTwoSeparate) {
  using Words = std::vector<std::string>;
  const struct {
    Words args;
    Words words;
  } cases[] = {
      {{}, {}},
      {{"", "  "}, {}},
      {{"-N -L"}, {"-N", "-L"}},
      {{"-N\t-X", "a"}, {"-N", "-X", "a"}},
      {{std::string("a\0b", 3), "\x1f c \x7f\xe9"}, {"a", "b", "c", "\x7f\xe9"}},
  };
  for (const auto& c : cases) EXPECT_EQ(CommandWords(c.args), c.words);
}

TEST(Dates, YymmddWithZeros) {
  EXPECT_EQ(DateText(1995, 3, 7), "950307");
  // The year 2005 keeps its zero, because the first two digits are dropped from the text and not
  // by arithmetic.
  EXPECT_EQ(DateText(2005, 12, 31), "051231");
  EXPECT_EQ(TodayText().size(), 6u);
}

TEST(BoundedText, EveryAssignmentIsCut) {
  // The cut happens in the assignment itself, so a text of 300 bytes arrives as 255 without a call
  // to Cut here.
  Text t = std::string(300, 'x');
  EXPECT_EQ(t.size(), 255u);
  BoundedText<79> reply = std::string(100, 'r');
  EXPECT_EQ(reply.size(), 79u);
  // A zero byte counts as an ordinary character, both in the size and in the concatenation below.
  t = std::string("a\0b", 3);
  EXPECT_EQ(t.size(), 3u);
  EXPECT_EQ(t + "c", std::string("a\0bc", 4));
}

}  // namespace
