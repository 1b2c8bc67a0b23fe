// Counter-based one-time passwords (HOTP, RFC 4226), six or eight digits,
// and the codings of their secrets, all done by liboath.
#ifndef KRV_OTP_HOTP_H_
#define KRV_OTP_HOTP_H_

#include <cstdint>
#include <optional>
#include <string>

namespace krv::otp {

constexpr unsigned kCodeDigits = 6;  // what the phone apps show by default
constexpr unsigned kLongCodeDigits = 8;
// The codes accepted after the last one used: a few pressed by mistake or
// crossed off a list without being sent still leave the next one good.
constexpr std::uint64_t kAcceptWindow = 10;
constexpr std::size_t kSecretBytes = 20;     // 160 bits, as RFC 4226 recommends
constexpr std::size_t kMinSecretBytes = 16;  // 128 bits, RFC 4226's least

// The secret's bytes; nothing when `hex` is not hex.
std::optional<std::string> SecretFromHex(const std::string& hex);
std::string HexOf(const std::string& bytes);
// RFC 4648 base32, as the otpauth:// URI carries the secret.
std::string Base32Of(const std::string& bytes);

// True when `word` is a code's shape: exactly `digits` digits.
bool LooksLikeCode(const std::string& word, unsigned digits = kCodeDigits);

// A code as it may be typed from a phone app that shows it in two groups
// ("541 426"): the one blank between two groups of digits taken out.
// Anything else stays as it is.
std::string UngroupedCode(const std::string& text);

// The code for `counter`.
std::string CodeAt(const std::string& secret, std::uint64_t counter, unsigned digits = kCodeDigits);

// The counter of `code` among the `count` codes from `first` on; nothing
// when it is none of them.
std::optional<std::uint64_t> FindCode(const std::string& secret, std::uint64_t first,
                                      std::uint64_t count, const std::string& code,
                                      unsigned digits = kCodeDigits);

}  // namespace krv::otp

#endif  // KRV_OTP_HOTP_H_
