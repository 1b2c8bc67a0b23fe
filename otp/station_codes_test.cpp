/*
 * Runs TestStationPassword and ReadStationCodes on real KRV.OTP files in the current directory,
 * because the verdict depends on the file's mode and kind as well as on its lines. The spending
 * test walks one file through a series of words, so each verdict rests on what earlier acceptances
 * stored. The refusal test varies mode and file kind under one fresh word, then compares the
 * contents to show that no code was spent.
 */
#include "otp/station_codes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "otp/users_file.h"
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

TEST_F(StationCodesTest, WithoutAFileTheConfiguredPasswordDecides) {
  EXPECT_EQ(otp::TestStationPassword("JA1SOP", "755224"), PasswordTest::kNotInUse);
  EXPECT_FALSE(otp::ReadStationCodes().present);
}

// Each step runs on the file the steps before it left.
TEST_F(StationCodesTest, EachCodeWorksOnceAndOnlyAheadOfTheCounter) {
  // JA2PIN's word is the PIN followed by the code: 77 and 755224 make 77755224.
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
      {"JA2PIN", "755224", PasswordTest::kRefused},    // the PIN missing
      {"JA2PIN", "78755224", PasswordTest::kRefused},  // a wrong PIN
      {"JA2PIN", "77755224", PasswordTest::kAccepted},
  };
  for (const auto& step : steps)
    EXPECT_EQ(otp::TestStationPassword(step.call, step.word), step.result)
        << step.call << " " << step.word;

  EXPECT_EQ(std::filesystem::status("KRV.OTP").permissions(), std::filesystem::perms(0600));
  EXPECT_FALSE(testkit::Exists(".KRV.OTP.new"));
  const otp::StationCodes codes = otp::ReadStationCodes();
  ASSERT_EQ(codes.users.size(), 2u);
  // The last code accepted was that of counter 6, so 7 is next.
  EXPECT_EQ(codes.users[0].nextCounter, 7u);
  // Refused words do not move the counter: one acceptance at 0 gives 1.
  EXPECT_EQ(codes.users[1].nextCounter, 1u);
  EXPECT_EQ(ReadFile("KRV.OTP").rfind("# codes\n", 0), 0u);
}

TEST_F(StationCodesTest, AFileOthersMayReadOrNoPlainFileRefusesEveryWord) {
  // 0620 lets the group write but not read, and is refused too.
  for (const mode_t mode : {0640, 0604, 0620, 0660}) {
    Codes(kLine, mode);
    EXPECT_EQ(otp::TestStationPassword("JA1SOP", "755224"), PasswordTest::kRefused) << mode;
    EXPECT_NE(otp::ReadStationCodes().refusal, "") << mode;
  }
  Codes(kLine, 0600);
  EXPECT_EQ(otp::ReadStationCodes().refusal, "");

  // The renamed file keeps mode 0600, so the refusal comes from the link itself.
  std::filesystem::rename("KRV.OTP", "real.otp");
  std::filesystem::create_symlink("real.otp", "KRV.OTP");
  EXPECT_EQ(otp::TestStationPassword("JA1SOP", "755224"), PasswordTest::kRefused);
  // Removes the link and leaves real.otp in place for the last check.
  std::filesystem::remove("KRV.OTP");
  std::filesystem::create_directory("KRV.OTP");
  EXPECT_EQ(otp::TestStationPassword("JA1SOP", "755224"), PasswordTest::kRefused);
  // Nothing was spent by the refusals.
  EXPECT_EQ(ReadFile("real.otp"), kLine);
}

}  // namespace

}  // namespace krv
