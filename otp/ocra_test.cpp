// OCRA against the test vectors of RFC 6287, Appendix C, and the bound
// codes built on it.
#include "otp/ocra.h"

#include <gtest/gtest.h>

#include <string>

#include "otp/hotp.h"

namespace krv::otp {
namespace {

// Checks the codes against published vectors, then the refusals of the parser, then that a bound
// code changes with its command and counter. The vector tests go through Code, which parses the
// suite text and computes in one step, so an error in either part shows as a wrong string. Each
// key repeats 1234567890 up to the digest length of the hash it is used with: 20 bytes for SHA-1,
// 32 for SHA-256, 64 for SHA-512.
const std::string kKey20 = "12345678901234567890";
const std::string kKey32 = "12345678901234567890123456789012";
const std::string kKey64 = "1234567890123456789012345678901234567890123456789012345678901234";

// One digit eight times, so Q(3) is "33333333".
std::string Q(int digit) {
  return std::string(8, static_cast<char>('0' + digit));
}

std::string Code(const std::string& suiteText, const std::string& key, const OcraInput& input) {
  const std::optional<OcraSuite> suite = ParseOcraSuite(suiteText);
  EXPECT_TRUE(suite) << suiteText;
  if (!suite) return "";
  return OcraCode(*suite, key, input).value_or("<none>");
}

TEST(Ocra, OneWayVectorsOfTheRfc) {
  const char* const sha1[] = {"237653", "243178", "653583", "740991", "608993",
                              "388898", "816933", "224598", "750600", "294470"};
  const char* const counterPin[] = {"65347737", "86775851", "78192410", "71565254", "10104329",
                                    "65983500", "70069104", "91771096", "75011558", "08522129"};
  const char* const counter512[] = {"07016083", "63947962", "70123924", "25341727", "33203315",
                                    "34205738", "44343969", "51946085", "20403879", "31409299"};
  const char* const pin[] = {"83238735", "01501458", "17957585", "86776967", "86807031"};
  const char* const timed[] = {"95209754", "55907591", "22048402", "24218844", "36209546"};
  const std::string pinHash = Sha1Of("1234");
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Code("OCRA-1:HOTP-SHA1-6:QN08", kKey20, {0, Q(i), "", 0}), sha1[i]);
    // Here the question stays fixed and only the counter moves; the SHA-512 case below moves both
    // together.
    EXPECT_EQ(Code("OCRA-1:HOTP-SHA256-8:C-QN08-PSHA1", kKey32,
                   {static_cast<std::uint64_t>(i), "12345678", pinHash, 0}),
              counterPin[i]);
    EXPECT_EQ(
        Code("OCRA-1:HOTP-SHA512-8:C-QN08", kKey64, {static_cast<std::uint64_t>(i), Q(i), "", 0}),
        counter512[i]);
    // The last two tables hold five entries, so later rounds must stop before indexing them.
    if (i >= 5) continue;
    EXPECT_EQ(Code("OCRA-1:HOTP-SHA256-8:QN08-PSHA1", kKey32, {0, Q(i), pinHash, 0}), pin[i]);
    // T = 0x132d0b6 minutes.
    EXPECT_EQ(Code("OCRA-1:HOTP-SHA512-8:QN08-T1M", kKey64, {0, Q(i), "", 0x132d0b6ULL * 60}),
              timed[i]);
  }
}

TEST(Ocra, MutualAndSignatureVectorsOfTheRfcTakeTextQuestions) {
  const struct {
    const char* question;
    const char* code;
  } server[] = {{"CLI22220SRV11110", "28247970"},
                {"CLI22221SRV11111", "01984843"},
                {"CLI22222SRV11112", "65387857"},
                {"CLI22223SRV11113", "03351211"},
                {"CLI22224SRV11114", "83412541"}};
  // These questions have 16 characters under a suite that says 08. They pass because OcraCode
  // limits only the 128-byte field.
  for (const auto& c : server)
    EXPECT_EQ(Code("OCRA-1:HOTP-SHA256-8:QA08", kKey32, {0, c.question, "", 0}), c.code)
        << c.question;
  EXPECT_EQ(Code("OCRA-1:HOTP-SHA256-8:QA08", kKey32, {0, "SRV11110CLI22220", "", 0}), "15510767");
}

// The texts fail for different reasons, among them a wrong count of parts, an unknown hash, too
// few digits, no question, an unknown question format, session data and a zero time step.
TEST(Ocra, SuitesThatAreNotOcraAreRefused) {
  for (const char* text :
       {"", "OCRA-2:HOTP-SHA1-6:QN08", "OCRA-1:HOTP-MD5-6:QN08", "OCRA-1:HOTP-SHA1-3:QN08",
        "OCRA-1:HOTP-SHA1-6:C", "OCRA-1:HOTP-SHA1-6:QX08", "OCRA-1:HOTP-SHA1-6:QN08-S064",
        "OCRA-1:HOTP-SHA1-6:QN08-T0M", "OCRA-1:HOTP-SHA1-6:QN08:extra", "HOTP"})
    EXPECT_FALSE(ParseOcraSuite(text)) << text;
  ASSERT_TRUE(ParseOcraSuite(BoundSuite(6)));
  ASSERT_TRUE(ParseOcraSuite(BoundSuite(8)));
  // The suite is valid here; the letter in a decimal question makes OcraCode refuse.
  EXPECT_FALSE(OcraCode(*ParseOcraSuite("OCRA-1:HOTP-SHA1-6:QN08"), kKey20, {0, "12a", "", 0}));
}

// A bound code is good for its counter and its command only: another
// command, even one byte apart, or another counter gives another code.
TEST(Ocra, ABoundCodeBelongsToOneCommandAndOneCounter) {
  const OcraSuite suite = *ParseOcraSuite(BoundSuite(6));
  const auto code = [&](std::uint64_t counter, const std::string& command) {
    return *OcraCode(suite, kKey20, {counter, BoundQuestion(command), "", 0});
  };
  const std::string base = code(0, "! ls_files");
  EXPECT_EQ(base.size(), 6u);
  EXPECT_EQ(code(0, "! ls_files"), base);
  // Six digits can coincide by chance, but the key and inputs are fixed, so these comparisons come
  // out the same on every run.
  EXPECT_NE(code(0, "! ls_filez"), base);
  EXPECT_NE(code(0, "U ls_files"), base);
  EXPECT_NE(code(1, "! ls_files"), base);
  EXPECT_NE(base, CodeAt(kKey20, 0)) << "a plain code of the same counter";
  // Pins the digest and its lowercase hex form with the well-known SHA-256 value of "abc".
  EXPECT_EQ(BoundQuestion("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace krv::otp
