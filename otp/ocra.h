// Challenge-response codes after RFC 6287 (OCRA), with the HMAC of nettle:
// a code made from the secret, the suite, a counter and a question, so that
// a code is good for one question only. The station uses it to bind a code
// to the command it comes with (see BoundSuite).
#ifndef KRV_OTP_OCRA_H_
#define KRV_OTP_OCRA_H_

#include <cstdint>
#include <optional>
#include <string>

namespace krv::otp {

enum class OcraHash { kSha1, kSha256, kSha512 };

// A suite such as "OCRA-1:HOTP-SHA512-8:C-QN08-T1M", read into its parts.
// Session information (S) is not offered.
struct OcraSuite {
  std::string text;
  OcraHash hash = OcraHash::kSha1;
  unsigned digits = 6;  // 4 to 10
  bool counter = false;
  char questionFormat = 'N';  // 'A' (text), 'N' (a decimal number) or 'H' (hex)
  unsigned questionLength = 8;
  std::optional<OcraHash> pinHash;  // P: the hash of a PIN goes in
  std::uint64_t timeStep = 0;       // T: seconds a step; 0 when no time goes in
};
std::optional<OcraSuite> ParseOcraSuite(const std::string& text);

struct OcraInput {
  std::uint64_t counter = 0;
  std::string question;    // as the suite's format writes it: text, decimal or hex digits
  std::string pinHash;     // the bytes of the PIN's hash, when the suite takes one
  std::uint64_t time = 0;  // seconds since the epoch, when the suite takes the time
};

// The code, or nothing when the question does not fit the suite.
std::optional<std::string> OcraCode(const OcraSuite& suite, const std::string& key,
                                    const OcraInput& input);

// The suite of the station's bound codes: counter-based, the question the
// SHA-256 digest of the command text in hex (RFC 6287 leaves the question's
// meaning to the application; a digest lets a command of any length, and
// an upload's lines, be the question).
std::string BoundSuite(unsigned digits);
// The question of `command` under BoundSuite.
std::string BoundQuestion(const std::string& command);

// SHA-1 of `bytes`, for a PIN's hash.
std::string Sha1Of(const std::string& bytes);

}  // namespace krv::otp

#endif  // KRV_OTP_OCRA_H_
