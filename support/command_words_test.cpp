// Tests of the command-line words.
#include "support/command_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace krv {

namespace {

// Compares the word lists of whole command lines, from no arguments at all to several words within
// one.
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

}  // namespace

}  // namespace krv
