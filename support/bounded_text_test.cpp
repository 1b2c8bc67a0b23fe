// Tests of the bounded texts.
#include "support/bounded_text.h"

#include <gtest/gtest.h>

#include <string>

namespace krv {

namespace {

// Checks that a longer value is cut to the bound, and that a NUL byte counts in the size and
// survives joining.
TEST(BoundedText, EveryAssignmentIsCut) {
  Text t = std::string(300, 'x');
  EXPECT_EQ(t.size(), 255u);
  BoundedText<79> reply = std::string(100, 'r');
  EXPECT_EQ(reply.size(), 79u);
  t = std::string("a\0b", 3);
  EXPECT_EQ(t.size(), 3u);
  EXPECT_EQ(t + "c", std::string("a\0bc", 4));
}

}  // namespace

}  // namespace krv
