// Tests of the text helpers.
#include "support/text.h"

#include <gtest/gtest.h>

#include <string>

namespace krv {

namespace {

TEST(Padding, NeverShortensAndCutsAt255) {
  EXPECT_EQ(PadLeft("5", 2, '0'), "05");
  // A text longer than the width is left whole: padding never shortens it to fit.
  EXPECT_EQ(PadLeft("123", 2, '0'), "123");
  EXPECT_EQ(PadLeft("", 3, '0'), "000");
  EXPECT_EQ(PadRight("ab", 5), "ab   ");
  EXPECT_EQ(PadRight("ab", 0), "ab");
  EXPECT_EQ(PadRight("ab", -4), "ab");
  // The one limit on the result is the cut at 255 bytes, which applies after the padding.
  EXPECT_EQ(PadRight("x", 300).size(), 255u);
}

TEST(TextAfter, DropsTheFirstCountBytes) {
  EXPECT_EQ(TextAfter("abc", 3), "");
  EXPECT_EQ(TextAfter("abc", 10), "");
  EXPECT_EQ(TextAfter("abc", 0), "abc");
  EXPECT_EQ(TextAfter(".001", 1), "001");
  // Taken as a size, -2 would lie far beyond the end and give the empty text; the expected "abc"
  // pins down the earlier test of the sign.
  EXPECT_EQ(TextAfter("abc", -2), "abc");  // a negative count drops nothing
}

TEST(TrimAndCase, OnlySpacesAndAsciiLetters) {
  EXPECT_EQ(TrimLeft("   a b "), "a b ");
  EXPECT_EQ(TrimLeft("    "), "");
  EXPECT_EQ(TrimLeft("\tx"), "\tx");
  EXPECT_EQ(UpperCase("aZ9"), "AZ9");
  // The two high bytes must survive, as only "a" to "z" are changed.
  EXPECT_EQ(UpperCase("\xe4\x81z"), "\xe4\x81Z");
  EXPECT_EQ(ReplaceChar("DIR_*.TXT_>_X", '_', ' '), "DIR *.TXT > X");
}

TEST(Matching, SymmetricAndNeverOnEmpty) {
  EXPECT_TRUE(SuffixMatch("ABC.JPN", ".JPN"));
  EXPECT_TRUE(SuffixMatch(".JPN", "ABC.JPN"));
  EXPECT_TRUE(SuffixMatch("ab", "ab"));
  EXPECT_FALSE(SuffixMatch("", ""));
  // Texts of equal length must agree in full; neither is shortened to find a match.
  EXPECT_FALSE(SuffixMatch("ab", "ac"));
  EXPECT_TRUE(PrefixMatch("ABCD", "AB"));
  EXPECT_TRUE(PrefixMatch("AB", "ABCD"));
  EXPECT_FALSE(PrefixMatch("X", ""));
  EXPECT_FALSE(PrefixMatch("ab", "AB"));
  EXPECT_TRUE(CharInText("a-b", '-'));
  EXPECT_FALSE(CharInText("", '-'));
  // The string is built with its length, so that the zero byte is part of it and can be found.
  EXPECT_TRUE(CharInText(std::string("a\0b", 3), '\0'));
}

TEST(SplitThree, SpacesOnlySeparate) {
  std::string a, b, c;
  SplitThree("   A  C:\\FILES\\   Docs  here", a, b, c);
  EXPECT_EQ(a, "A");
  EXPECT_EQ(b, "C:\\FILES\\");
  EXPECT_EQ(c, "Docs");
  // The outputs still hold words from the call before, so this also checks that they are cleared.
  SplitThree("", a, b, c);
  EXPECT_TRUE(a.empty() && b.empty() && c.empty());
  SplitThree("x\ty z", a, b, c);
  EXPECT_EQ(a, "x\ty");
  EXPECT_EQ(b, "z");
  EXPECT_EQ(c, "");
  std::string line = "one two three";
  // The second word overwrites `line` while the third is still to be found, which works only
  // because the function reads from its own copy.
  SplitThree(line, b, line, c);  // the line may also be an output
  EXPECT_EQ(b, "one");
  EXPECT_EQ(line, "two");
  EXPECT_EQ(c, "three");
}

}  // namespace

}  // namespace krv
