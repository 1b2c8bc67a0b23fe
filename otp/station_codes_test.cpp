#include "otp/station_codes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "otp/guess_state.h"
#include "otp/hotp.h"
#include "otp/ocra.h"
#include "otp/users_file.h"
#include "platform/clock.h"
#include "testkit/scratch.h"

namespace krv {

namespace {

using otp::PasswordTest;
using testkit::ReadFile;

// Has no counter field, so counting starts at 0 and 755224 is the first code that fits.
constexpr const char* kLine = "HOTP JA1SOP - 3132333435363738393031323334353637383930\n";

class StationCodesTest : public testkit::ScratchDirTest {
 protected:
  // chmod sets the mode exactly, whatever the umask. A failed ASSERT leaves just this helper, not
  // the test that called it.
  void Codes(const std::string& text, mode_t mode = 0600) {
    testkit::WriteFile("KRV.OTP", text);
    ASSERT_EQ(::chmod("KRV.OTP", mode), 0);
  }
};

otp::CodeVerdict Verdict(const std::string& call, const std::string& word,
                         const std::string& command = "! x", bool shut = false) {
  return otp::TestStationPassword({call, word, command, shut});
}

PasswordTest TestWord(const std::string& call, const std::string& word) {
  return Verdict(call, word).test;
}

TEST_F(StationCodesTest, WithoutAFileTheConfiguredPasswordDecides) {
  EXPECT_EQ(TestWord("JA1SOP", "755224"), PasswordTest::kNotInUse);
  EXPECT_FALSE(otp::ReadStationCodes().present);
}

// Each step runs on the file the steps before it left.
TEST_F(StationCodesTest, EachCodeWorksOnceAndOnlyAheadOfTheCounter) {
  Codes(std::string("# codes\n") + kLine +
        "HOTP JA2PIN 77 3132333435363738393031323334353637383930\n");
  const struct {
    const char* call;
    const char* word;
    PasswordTest result;
  } steps[] = {
      {"JA1SOP", "755224", PasswordTest::kAccepted},   // counter 0
      {"JA1SOP", "755224", PasswordTest::kRefused},    // replayed
      {"ja1sop", "254676", PasswordTest::kAccepted},   // counter 5, case of the call aside
      {"JA1SOP", "969429", PasswordTest::kRefused},    // 3, skipped over
      {"JA1SOP", "287922", PasswordTest::kAccepted},   // 6
      {"JA3XYZ", "162583", PasswordTest::kRefused},    // no line
      {"JA2PIN", "755224", PasswordTest::kRefused},    // the PIN missing: the code is spent
      {"JA2PIN", "78287082", PasswordTest::kRefused},  // a wrong PIN: spent too
      {"JA2PIN", "77359152", PasswordTest::kAccepted},
  };
  for (const auto& step : steps)
    EXPECT_EQ(TestWord(step.call, step.word), step.result) << step.call << " " << step.word;

  EXPECT_EQ(std::filesystem::status("KRV.OTP").permissions(), std::filesystem::perms(0600));
  EXPECT_FALSE(testkit::Exists(".KRV.OTP.new"));
  const otp::StationCodes codes = otp::ReadStationCodes();
  ASSERT_EQ(codes.users.size(), 2u);
  EXPECT_EQ(codes.users[0].nextCounter, 7u);
  EXPECT_EQ(codes.users[1].nextCounter, 3u);
  EXPECT_EQ(ReadFile("KRV.OTP").rfind("# codes\n", 0), 0u);
}

TEST_F(StationCodesTest, AFileOthersMayReadOrNoPlainFileRefusesEveryWord) {
  for (const mode_t mode : {0640, 0604, 0620, 0660}) {
    Codes(kLine, mode);
    EXPECT_EQ(TestWord("JA1SOP", "755224"), PasswordTest::kRefused) << mode;
    EXPECT_NE(otp::ReadStationCodes().refusal, "") << mode;
  }
  Codes(kLine, 0600);
  EXPECT_EQ(otp::ReadStationCodes().refusal, "");

  std::filesystem::rename("KRV.OTP", "real.otp");
  std::filesystem::create_symlink("real.otp", "KRV.OTP");
  EXPECT_EQ(TestWord("JA1SOP", "755224"), PasswordTest::kRefused);
  std::filesystem::remove("KRV.OTP");
  std::filesystem::create_directory("KRV.OTP");
  EXPECT_EQ(TestWord("JA1SOP", "755224"), PasswordTest::kRefused);
  // Nothing was spent by the refusals.
  EXPECT_EQ(ReadFile("real.otp"), kLine);
}

// Every fresh code that reaches the server is spent, whatever refuses its
// command; the verdict names the cause for the log.
TEST_F(StationCodesTest, AFreshCodeIsSpentWhateverRefusesIt) {
  Codes(kLine);
  const struct {
    const char* word;
    bool shut;
    PasswordTest result;
    const char* reason;
    bool spent;
  } steps[] = {
      {"755224", true, PasswordTest::kRefused, otp::refusal::kShut, true},
      {"755224", false, PasswordTest::kRefused, otp::refusal::kReplayed, false},
      {"111111", true, PasswordTest::kRefused, otp::refusal::kShut, false},
      {"287 082", false, PasswordTest::kAccepted, "", false},  // two groups, as apps show it
      {" 359152 ", false, PasswordTest::kAccepted, "", false},
      {"96 94 29", false, PasswordTest::kRefused, otp::refusal::kWrong, false},
      {"969429 x", false, PasswordTest::kRefused, otp::refusal::kWrong, false},
  };
  for (const auto& step : steps) {
    const otp::CodeVerdict v = Verdict("JA1SOP", step.word, "! x", step.shut);
    EXPECT_EQ(v.test, step.result) << step.word;
    EXPECT_EQ(v.reason, step.reason) << step.word;
    EXPECT_EQ(v.spent, step.spent) << step.word;
    EXPECT_EQ(v.detail.find(step.word), std::string::npos) << v.detail;
  }
}

// Three wrong codes in a row, then the callsign waits; codes sent while it
// waits are spent but count for nothing. The right code ends the wait.
TEST_F(StationCodesTest, WrongCodesInARowThrottleTheCallsign) {
  Codes(kLine);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Verdict("JA1SOP", "000000").reason, otp::refusal::kWrong);
  EXPECT_EQ(ReadFile("KRV.OTW").rfind("JA1SOP 3 ", 0), 0u);
  EXPECT_EQ(std::filesystem::status("KRV.OTW").permissions(), std::filesystem::perms(0600));
  otp::CodeVerdict v = Verdict("JA1SOP", "755224");
  EXPECT_EQ(v.reason, otp::refusal::kThrottled);
  EXPECT_TRUE(v.spent);
  EXPECT_EQ(Verdict("JA1SOP", "000000").reason, otp::refusal::kThrottled);
  EXPECT_EQ(ReadFile("KRV.OTW").rfind("JA1SOP 3 ", 0), 0u) << "not counted while throttled";
  EXPECT_EQ(otp::ReadStationCodes().users[0].wrong, 3u);

  // An hour later its codes are looked at again.
  const std::int64_t anHourAgo = platform::SecondsNow() - 3601;
  testkit::WriteFile("KRV.OTW", "JA1SOP 3 " + std::to_string(anHourAgo) + "\n");
  ::chmod("KRV.OTW", 0600);
  EXPECT_EQ(TestWord("JA1SOP", "287082"), PasswordTest::kAccepted);
  EXPECT_EQ(ReadFile("KRV.OTW"), "");
  EXPECT_EQ(otp::JudgeStationPassword({"JA1SOP", "359152", "! x", false}).test,
            PasswordTest::kAccepted);
  EXPECT_EQ(TestWord("JA1SOP", "359152"), PasswordTest::kAccepted) << "the judge spent nothing";

  // A wrong code recorded in the future (the clock set back) holds the
  // callsign no longer than one look: that look counts it anew from now.
  testkit::WriteFile("KRV.OTW",
                     "JA1SOP 9 " + std::to_string(platform::SecondsNow() + 999999) + "\n");
  ::chmod("KRV.OTW", 0600);
  EXPECT_EQ(Verdict("JA1SOP", "000000").reason, otp::refusal::kWrong);
  EXPECT_EQ(Verdict("JA1SOP", "000000").reason, otp::refusal::kThrottled);

  // A KRV.OTW that others may change refuses every code.
  ::chmod("KRV.OTW", 0622);
  EXPECT_EQ(Verdict("JA1SOP", "969429").reason, otp::refusal::kBadFile);
}

// A bound callsign's code is good with its own command only, and a plain
// code from it is spent and refused.
TEST_F(StationCodesTest, BoundCodesAreGoodForTheirCommandOnly) {
  Codes("OCRA-1:HOTP-SHA1-6:C-QH64 JA1SOP - 3132333435363738393031323334353637383930\n");
  const otp::OcraSuite suite = *otp::ParseOcraSuite(otp::BoundSuite(6));
  const std::string secret = "12345678901234567890";
  const auto bound = [&](std::uint64_t counter, const std::string& command) {
    return *otp::OcraCode(suite, secret, {counter, otp::BoundQuestion(command), "", 0});
  };
  EXPECT_EQ(Verdict("JA1SOP", bound(0, "! ls"), "! rm").reason, otp::refusal::kWrong);
  EXPECT_EQ(Verdict("JA1SOP", bound(0, "! ls"), "! ls").test, PasswordTest::kAccepted);
  EXPECT_EQ(Verdict("JA1SOP", bound(0, "! ls"), "! ls").reason, otp::refusal::kReplayed);
  EXPECT_EQ(Verdict("JA1SOP", bound(1, "U A\nline"), "U A\nline").test, PasswordTest::kAccepted);
  otp::CodeVerdict plain = Verdict("JA1SOP", otp::CodeAt(secret, 2), "! ls");
  EXPECT_EQ(plain.reason, otp::refusal::kNotBound);
  EXPECT_TRUE(plain.spent);
  EXPECT_EQ(Verdict("JA1SOP", bound(2, "! ls"), "! ls").reason, otp::refusal::kReplayed);
  EXPECT_TRUE(otp::ReadStationCodes().users[0].bound);
}

TEST_F(StationCodesTest, TheStatusWarnsOfDoubleLinesShortSecretsAndAnOpenFolder) {
  Codes(std::string(kLine) +
        "HOTP JA2ABC - 31323334\nHOTP ja1sop - 3132333435363738393031323334353637383930\n");
  ::chmod(".", 0777);
  const otp::StationCodes codes = otp::ReadStationCodes();
  ::chmod(".", 0700);
  std::string all;
  for (const std::string& w : codes.warnings) all += w + "\n";
  EXPECT_NE(all.find("two lines of ja1sop"), std::string::npos) << all;
  EXPECT_NE(all.find("the secret of JA2ABC is 32 bits"), std::string::npos) << all;
  EXPECT_NE(all.find("station folder may be changed by others (mode 0777)"), std::string::npos)
      << all;
  EXPECT_TRUE(otp::AnyUsable(codes));
  EXPECT_TRUE(codes.users[2].duplicate);

  Codes("HOTP JA1SOP - zz\n# nothing else\n");
  EXPECT_FALSE(otp::AnyUsable(otp::ReadStationCodes()));
}

}  // namespace

}  // namespace krv
