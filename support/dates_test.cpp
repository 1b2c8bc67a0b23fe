// Tests of the YYMMDD dates.
#include "support/dates.h"

#include <gtest/gtest.h>

namespace krv {

namespace {

TEST(Dates, YymmddWithZeros) {
  EXPECT_EQ(DateText(1995, 3, 7), "950307");
  EXPECT_EQ(DateText(2005, 12, 31), "051231");
  EXPECT_EQ(TodayText().size(), 6u);
}

}  // namespace

}  // namespace krv
