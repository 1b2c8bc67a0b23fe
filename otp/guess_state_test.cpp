// The throttle of wrong codes and its file KRV.OTW.
#include "otp/guess_state.h"

#include <gtest/gtest.h>

namespace krv::otp {
namespace {

TEST(GuessState, TheWaitDoublesFromAnHourAfterThreeWrongCodesUpToADay) {
  const struct {
    unsigned wrong;
    std::int64_t wait;
  } cases[] = {{0, 0},     {1, 0},     {2, 0},     {3, 3600},  {4, 7200},     {5, 14400},
               {6, 28800}, {7, 57600}, {8, 86400}, {9, 86400}, {1000, 86400}, {4000000000u, 86400}};
  for (const auto& c : cases) EXPECT_EQ(WaitAfter(c.wrong), c.wait) << c.wrong;
  EXPECT_EQ(NextLook({"JA1SOP", 4, 1000}), 1000 + 7200);
}

TEST(GuessState, TheFileReadsBackAndSkipsWhatItCannotRead) {
  const GuessState state = ParseGuessState(
      "JA1SOP 4 1799999999\n# a note\nja2abc 1 17\r\nJA3X notanumber 5\nJA4Y 2\n\nJA5Z 0 9\n");
  ASSERT_EQ(state.records.size(), 3u);
  EXPECT_EQ(FormatGuessState(state), "JA1SOP 4 1799999999\nja2abc 1 17\n");  // none with 0
  GuessState copy = state;
  ASSERT_NE(FindGuessRecord(copy, "JA2ABC"), nullptr);
  EXPECT_EQ(FindGuessRecord(copy, "JA2ABC")->lastWrong, 17);
  EXPECT_EQ(FindGuessRecord(copy, "JA9NOL"), nullptr);
}

// The figures the guide and `krv-otp status` give: a guesser sending a
// code every 5-minute round for a year.
TEST(GuessState, AYearOfGuessingStaysUnderTheGuidesFigures) {
  const YearlyChance six = GuesserYearlyChance(6, 10);
  const YearlyChance eight = GuesserYearlyChance(8, 10);
  // Three in the first three rounds, five more after waits of 1, 2, 4, 8
  // and 16 hours (at 31 h 10 min), then one a day: 363 more.
  EXPECT_EQ(six.looks, 3u + 5u + 363u);
  EXPECT_LT(six.chance, 1e-2);
  EXPECT_LT(eight.chance, 1e-4);
  EXPECT_GT(six.chance, 3e-3);
  EXPECT_NEAR(six.chance / eight.chance, 100, 1);
}

}  // namespace
}  // namespace krv::otp
