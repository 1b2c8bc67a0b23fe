// The share policy: what a file of a size becomes given today's bytes.
#include "ledger/share_policy.h"

#include <gtest/gtest.h>

namespace krv {

namespace {

// Each row gives today's bytes and a file size, with the decision expected of DecideShare. The
// rows pair each limit with the byte past it: 400 + 600 = 1000 is still sent, 601 is held.
TEST(SharePolicyTest, SendHoldOrRefuse) {
  const Shares shares{.perSender = 1000, .station = 3000};
  struct Case {
    const char* what;
    Shares shares;
    std::uint64_t senderSent, stationSent, size;
    ShareDecision decision;
  };
  // Refusal depends on the size alone: 1001 against a share of 1000 is refused with 0 or 900
  // already sent. The UINT64_MAX rows catch a plain sum, since UINT64_MAX + 1 wraps to 0 and would
  // look like room.
  const Case cases[] = {
      {"under the share", shares, 100, 100, 500, ShareDecision::kSend},
      {"exactly at the share", shares, 400, 400, 600, ShareDecision::kSend},
      {"one byte over the share", shares, 400, 400, 601, ShareDecision::kHold},
      {"share used up, an empty file", shares, 1000, 1000, 0, ShareDecision::kSend},
      {"share used up", shares, 1000, 1000, 1, ShareDecision::kHold},
      {"the station over with two senders", shares, 0, 2900, 101, ShareDecision::kHold},
      {"the station exactly at its share", shares, 0, 2900, 100, ShareDecision::kSend},
      {"larger than a sender's day", shares, 0, 0, 1001, ShareDecision::kRefuse},
      {"larger than a day, even when held over", shares, 900, 900, 1001, ShareDecision::kRefuse},
      {"larger than the station's day",
       {.perSender = 0, .station = 3000},
       0,
       0,
       3001,
       ShareDecision::kRefuse},
      {"no sender limit", {.perSender = 0, .station = 3000}, 2500, 2500, 500, ShareDecision::kSend},
      {"no limit at all",
       {.perSender = 0, .station = 0},
       UINT64_MAX,
       UINT64_MAX,
       UINT64_MAX,
       ShareDecision::kSend},
      {"no station limit",
       {.perSender = 1000, .station = 0},
       999,
       UINT64_MAX,
       2,
       ShareDecision::kHold},
      {"a ledger past the share", shares, UINT64_MAX, UINT64_MAX, 1, ShareDecision::kHold},
  };
  for (const Case& c : cases) {
    // The row's text names the failing case, and EXPECT lets the remaining rows run.
    EXPECT_EQ(DecideShare(c.shares, c.senderSent, c.stationSent, c.size), c.decision) << c.what;
  }
}

TEST(SharePolicyTest, LeftTodayIsTheSmallerShare) {
  const Shares shares{.perSender = 1000, .station = 3000};
  // The sender has 1000 - 200 left and the station 3000 - 200, so 800 wins.
  EXPECT_EQ(LeftToday(shares, 200, 200), 800u);
  EXPECT_EQ(LeftToday(shares, 200, 2500), 500u);  // the station's is smaller
  // An unsigned 1000 - 1200 would wrap to a huge allowance.
  EXPECT_EQ(LeftToday(shares, 1200, 1200), 0u);   // never below 0
  // A share of 0 drops out of the comparison, leaving 3000 - 2000.
  EXPECT_EQ(LeftToday({.perSender = 0, .station = 3000}, 5, 2000), 1000u);
  EXPECT_EQ(LeftToday({.perSender = 1000, .station = 0}, 5, 9999), 995u);
  // No value means no limit; a 0 here would mean nothing is left.
  EXPECT_FALSE(LeftToday({.perSender = 0, .station = 0}, 5, 5).has_value());
}

}  // namespace

}  // namespace krv
