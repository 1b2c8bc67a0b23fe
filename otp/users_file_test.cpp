/*
 * Exercises the users file code as a round trip: bytes are parsed into lines, a line's user record
 * is edited in place, and the whole is formatted again and compared byte for byte. An edit reaches
 * the output only if the line's changed flag is set as well. Other tests check which lines are
 * refused, how the type field is read and written, and the issuer comment. The final one hands a
 * rewritten file to liboath itself, so the layout is checked against a second reader.
 */
#include "otp/users_file.h"

#include <gtest/gtest.h>
#include <liboath/oath.h>

#include "testkit/scratch.h"

namespace krv {

namespace {

// The one-time codes in this file belong to this secret: 254676 is its code at counter 5, 969429
// at 3. Another secret would need new codes.
constexpr const char* kHex = "3132333435363738393031323334353637383930";

TEST(UsersFile, KeepsOtherLinesAndRewritesOnlyTheChangedOne) {
  // Mixed on purpose: a CR LF end, a blank line and a double space show what is kept and what is
  // normalised.
  const std::string text = std::string("# station codes\r\n\nHOTP JA1SOP - ") + kHex +
                           "\nTOTP/30/6  sysop - " + kHex + "\nHOTP JA2ABC 1234 " + kHex +
                           " 7 254676 2026-12-20T16:31:14L\n";
  otp::UsersFile file = otp::ParseUsersFile(text);
  ASSERT_EQ(file.lines.size(), 5u);
  EXPECT_FALSE(file.lines[0].isUser);
  EXPECT_FALSE(file.lines[1].isUser);
  EXPECT_NE(file.lines[3].fault, "");  // a TOTP line is not ours to use
  otp::UsersFileLine* line = otp::FindUser(file, "ja2abc");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->fault, "");
  EXPECT_EQ(line->hotp.pin, "1234");
  // Counter 7 comes with a last code, so 7 is used up and 8 is next. JA1SOP has no last code and
  // starts at 0.
  EXPECT_EQ(otp::NextCounter(line->hotp), 8u);
  EXPECT_EQ(otp::NextCounter(otp::FindUser(file, "JA1SOP")->hotp), 0u);

  line->hotp.counter = 9;
  line->hotp.lastCode = "520489";
  // Without this flag the line's old text would be written and the new counter lost.
  line->changed = true;
  EXPECT_EQ(otp::FormatUsersFile(file),
            std::string("# station codes\n\nHOTP JA1SOP - ") + kHex + "\nTOTP/30/6  sysop - " +
                kHex + "\nHOTP\tJA2ABC\t1234\t" + kHex + "\t9\t520489\t2026-12-20T16:31:14L\n");
}

TEST(UsersFile, NamesWhatMakesALineUnusable) {
  // The last counter does not fit in 64 bits.
  const std::string lines[] = {
      "HOTP JA1SOP -",                                          // no secret
      std::string("HOTP/E/7 JA1SOP - ") + kHex,                 // seven digits
      std::string("HOTP/T30 JA1SOP - ") + kHex,                 // time-based
      std::string("OCRA-1:HOTP-SHA1-6:QN08 JA1SOP - ") + kHex,  // not our bound suite
      "HOTP JA1SOP - 31323g",                                   // not hex
      "HOTP JA1SOP - 313",                                      // odd length
      std::string("HOTP JA1SOP - ") + kHex + " 12x",            // counter
      std::string("HOTP JA1SOP - ") + kHex + " 99999999999999999999",
  };
  for (const std::string& text : lines) {
    const otp::UsersFile file = otp::ParseUsersFile(text + "\n");
    ASSERT_EQ(file.lines.size(), 1u);
    EXPECT_TRUE(file.lines[0].isUser) << text;
    EXPECT_NE(file.lines[0].fault, "") << text;
    // The user is read despite the fault, so a lookup can still tell a broken line from a missing
    // one.
    EXPECT_EQ(file.lines[0].hotp.user, "JA1SOP") << text;
  }
}

TEST(UsersFile, ReadsTheDigitsAndWhetherALineIsBound) {
  const struct {
    const char* type;
    unsigned digits;
    bool bound;
  } cases[] = {{"HOTP", 6, false},
               {"HOTP/E", 6, false},
               {"HOTP/E/6", 6, false},
               {"HOTP/E/8", 8, false},
               {"OCRA-1:HOTP-SHA1-6:C-QH64", 6, true},
               {"OCRA-1:HOTP-SHA1-8:C-QH64", 8, true}};
  for (const auto& c : cases) {
    const otp::UsersFile file =
        otp::ParseUsersFile(std::string(c.type) + " JA1SOP - " + kHex + "\n");
    ASSERT_EQ(file.lines[0].fault, "") << c.type;
    EXPECT_EQ(file.lines[0].hotp.digits, c.digits) << c.type;
    EXPECT_EQ(file.lines[0].hotp.bound, c.bound) << c.type;
    // Plain six-digit spellings are not preserved: "HOTP/E/6" comes back as "HOTP".
    EXPECT_EQ(otp::TypeFor(c.digits, c.bound), c.bound || c.digits == 8 ? c.type : "HOTP");
  }
}

// The issuer's comment line is kept like any comment, and found again.
TEST(UsersFile, KeepsTheIssuerInACommentLine) {
  otp::UsersFile file = otp::ParseUsersFile(std::string("HOTP JA1SOP - ") + kHex + "\n");
  EXPECT_EQ(otp::RecordedIssuer(file), "");
  otp::SetIssuer(file, "JA1XYZ");
  // The second call must replace the first line, not add another.
  otp::SetIssuer(file, "JA1XYZ-2");
  const std::string bytes = otp::FormatUsersFile(file);
  EXPECT_EQ(bytes, std::string("# krv-otp issuer: JA1XYZ-2\nHOTP JA1SOP - ") + kHex + "\n");
  EXPECT_EQ(otp::RecordedIssuer(otp::ParseUsersFile(bytes)), "JA1XYZ-2");
}

// What this library writes after a code was used, liboath reads as the
// same state: the used code is a replay, the code after it is good.
TEST(UsersFile, LiboathReadsTheRewrittenFileAsTheSameCounter) {
  testkit::ScratchDir dir;
  otp::UsersFile file = otp::ParseUsersFile(std::string("HOTP JA1SOP - ") + kHex + "\n");
  otp::HotpUser& user = file.lines[0].hotp;
  user.hasCounter = true;
  user.counter = 5;
  user.lastCode = "254676";
  user.lastTime = otp::LastUseTimeNow();
  file.lines[0].changed = true;
  const std::string path = dir.Write("KRV.OTP", otp::FormatUsersFile(file), 0600);

  ASSERT_EQ(oath_init(), OATH_OK);
  time_t last = 0;
  EXPECT_EQ(oath_authenticate_usersfile(path.c_str(), "JA1SOP", "254676", 9, "", &last),
            OATH_REPLAYED_OTP);
  EXPECT_EQ(oath_authenticate_usersfile(path.c_str(), "JA1SOP", "969429", 9, "", &last),
            OATH_INVALID_OTP);  // counter 3, behind
  // Checked last because a success makes liboath store the new counter in the file. Counter 5 is
  // used, so the search starts at 6, where this code lies.
  EXPECT_EQ(oath_authenticate_usersfile(path.c_str(), "JA1SOP", "287922", 9, "", &last), OATH_OK);
  oath_done();
}

}  // namespace

}  // namespace krv
