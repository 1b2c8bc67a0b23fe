// LIMITS.SV: its lines, the defaults, and which mistakes refuse a run.
#include "server/limits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace krv {

namespace {

TEST(Limits, LinesKeysAndValues) {
  const struct {
    const char* name;
    std::vector<std::string> lines;
    std::uint64_t replies;  // what REPLIES_PER_MESSAGE became
    int keyLine;            // the line it was read from, 0: the default
    bool error;             // an error refuses the run
    std::string finding;    // the first finding's text begins so; empty: none
    // Compared only when a finding is expected; the rows without one carry 0.
    int findingLine;
  } cases[] = {
      {"empty", {}, 250, 0, false, "", 0},
      {"comments and blank lines",
       {"; the limits", "", "   \t", "REPLIES_PER_MESSAGE 40"},
       40,
       4,
       false,
       "",
       0},
      {"any case, tabs and blanks around", {"\treplies_per_message\t 7  "}, 7, 1, false, "", 0},
      {"the range's ends",
       {"REPLIES_PER_MESSAGE 1", "REPLIES_PER_MESSAGE 32767"},
       32767,
       2,
       false,
       "REPLIES_PER_MESSAGE is given again (first on line 1): this line counts",
       2},
      {"an unknown key is ignored",
       {"DAILY_BYTES 100", "REPLIES_PER_MESSAGE 9"},
       9,
       2,
       false,
       "unknown key \"DAILY_BYTES\": ignored",
       1},
      {"a comment only in column 1", {" ; note"}, 250, 0, false, "unknown key \"", 1},
      {"0 is no way to turn it off",
       {"REPLIES_PER_MESSAGE 0"},
       250,
       0,
       true,
       "REPLIES_PER_MESSAGE 0 is outside 1 to 32767: 0 does not turn the limit off",
       1},
      {"past the range",
       {"REPLIES_PER_MESSAGE 32768"},
       250,
       0,
       true,
       "REPLIES_PER_MESSAGE 32768 is outside 1 to 32767",
       1},
      {"no value",
       {"", "REPLIES_PER_MESSAGE"},
       250,
       0,
       true,
       "REPLIES_PER_MESSAGE has no value",
       2},
      {"two values",
       {"REPLIES_PER_MESSAGE 10 20"},
       250,
       0,
       true,
       "REPLIES_PER_MESSAGE has more than one value",
       1},
      {"a sign",
       {"REPLIES_PER_MESSAGE -5"},
       250,
       0,
       true,
       "REPLIES_PER_MESSAGE \"-5\" is not a whole number",
       1},
      {"a trailing comment is a second value",
       {"REPLIES_PER_MESSAGE 10 ;max"},
       250,
       0,
       true,
       "REPLIES_PER_MESSAGE has more than one value",
       1},
      {"too many digits to be a number",
       {"REPLIES_PER_MESSAGE 99999999999999999999"},
       250,
       0,
       true,
       "REPLIES_PER_MESSAGE \"99999999999999999999\" is not a whole number",
       1},
      {"a control byte is shown harmless",
       {"REPLIES_PER_MESSAGE 1\x1b[2J"},
       250,
       0,
       true,
       "REPLIES_PER_MESSAGE \"1?[2J\" is not a whole number",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LimitsFile file = ParseLimits(c.lines);
    EXPECT_EQ(file.limits.repliesPerMessage, c.replies);
    // An ASSERT, since the next check indexes the vector: a wrong size must stop the test before
    // that.
    ASSERT_EQ(file.keyLines.size(), LimitKeys().size());
    // Index 0 is REPLIES_PER_MESSAGE because it comes first in LimitKeys(); a key put before it
    // would make this check read another key's line.
    EXPECT_EQ(file.keyLines[0], c.keyLine);
    bool error = false;
    // Gathers over all findings, as ReadStationLimits does, so an error that follows a warning
    // still counts as refusing the run.
    for (const LimitsFinding& f : file.findings) error |= f.error;
    EXPECT_EQ(error, c.error);
    if (c.finding.empty()) {
      // The text after << is evaluated only when the check fails, that is when there is a finding,
      // so front() is never called on an empty list.
      EXPECT_TRUE(file.findings.empty()) << file.findings.front().text;
    } else {
      // Ends the whole test when nothing was found, since front() below needs an element; the
      // cases after this one are then not run.
      ASSERT_FALSE(file.findings.empty());
      // With 0 as its start, rfind can match only at the beginning of the text, so 0 means the
      // text starts with the expected words. The row may thus leave out the ending, such as the
      // advice on the range.
      EXPECT_EQ(file.findings.front().text.rfind(c.finding, 0), 0u) << file.findings.front().text;
      EXPECT_EQ(file.findings.front().line, c.findingLine);
    }
  }
}

}  // namespace

}  // namespace krv
