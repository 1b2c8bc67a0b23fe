#include "otp/hotp.h"

#include <gtest/gtest.h>

namespace krv {

namespace {

const std::string kRfcSecret = "12345678901234567890";
// RFC 4226, Appendix D: the codes of counters 0 to 9.
const char* const kRfcCodes[] = {"755224", "287082", "359152", "969429", "338314",
                                 "254676", "287922", "162583", "399871", "520489"};

TEST(Hotp, MakesTheCodesOfRfc4226) {
  for (std::uint64_t c = 0; c < 10; ++c) EXPECT_EQ(otp::CodeAt(kRfcSecret, c), kRfcCodes[c]) << c;
}

TEST(Hotp, FindsACodeOnlyInsideItsWindow) {
  struct Case {
    std::uint64_t first, count;
    const char* code;
    std::optional<std::uint64_t> found;
  };
  const Case cases[] = {
      {0, 10, "755224", 0},             // the first of the window
      {0, 10, "520489", 9},             // the last of the window
      {1, 10, "755224", std::nullopt},  // behind it
      {0, 9, "520489", std::nullopt},   // one past it
      {5, 1, "254676", 5},
      {0, 10, "75522", std::nullopt},  // not six digits
      {0, 10, "7552240", std::nullopt},
      {0, 0, "755224", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(otp::FindCode(kRfcSecret, c.first, c.count, c.code), c.found)
        << c.first << " " << c.count << " " << c.code;
}

TEST(Hotp, CodesTheSecretAsHexAndBase32) {
  EXPECT_EQ(otp::HexOf(kRfcSecret), "3132333435363738393031323334353637383930");
  EXPECT_EQ(otp::SecretFromHex("3132333435363738393031323334353637383930"), kRfcSecret);
  EXPECT_EQ(otp::SecretFromHex("31zz"), std::nullopt);
  EXPECT_EQ(otp::Base32Of(kRfcSecret), "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
}

}  // namespace

}  // namespace krv
