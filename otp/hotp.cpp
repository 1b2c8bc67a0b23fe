// HOTP through liboath (see hotp.h).
#include "otp/hotp.h"

#include <liboath/oath.h>

#include <cstdlib>

#include "platform/run_end.h"

namespace krv::otp {
namespace {

// liboath sets up its crypto once; oath_init may be called again and again.
void InitOnce() {
  // The static's initialiser runs on the first call alone; later calls only test the stored result
  // again, so each function below can start with this call at next to no cost.
  static const int rc = oath_init();
  if (rc != OATH_OK) platform::Fail(0, std::string("cannot start liboath: ") + oath_strerror(rc));
}

}  // namespace

std::optional<std::string> SecretFromHex(const std::string& hex) {
  InitOnce();
  // Room for one byte more than the digits need: 40 hex digits give 21 here. liboath then sets
  // length to the bytes it wrote, 20, and the resize cuts the string to them.
  std::size_t length = hex.size() / 2 + 1;
  std::string bytes(length, '\0');
  if (oath_hex2bin(hex.c_str(), bytes.data(), &length) != OATH_OK) return std::nullopt;
  bytes.resize(length);
  return bytes;
}

std::string HexOf(const std::string& bytes) {
  InitOnce();
  // oath_bin2hex writes two digits a byte and a closing NUL; the extra byte holds that NUL and the
  // last resize drops it.
  std::string hex(bytes.size() * 2 + 1, '\0');
  oath_bin2hex(bytes.data(), bytes.size(), hex.data());
  hex.resize(bytes.size() * 2);
  return hex;
}

std::string Base32Of(const std::string& bytes) {
  InitOnce();
  char* out = nullptr;
  std::size_t length = 0;
  if (oath_base32_encode(bytes.data(), bytes.size(), &out, &length) != OATH_OK)
    platform::OutOfMemory();
  // liboath allocated the buffer, so the text is copied out before free gives it back.
  std::string text(out, length);
  std::free(out);
  return text;
}

bool LooksLikeCode(const std::string& word, unsigned digits) {
  return word.size() == digits && word.find_first_not_of("0123456789") == std::string::npos;
}

std::string UngroupedCode(const std::string& text) {
  const std::size_t blank = text.find(' ');
  // Without a blank, or with one at either end, there are no two groups to join.
  if (blank == std::string::npos || blank == 0 || blank + 1 >= text.size()) return text;
  const std::string tail = text.substr(blank + 1);
  // "541 426" has its blank at 3, a 1 before it and the tail "426", which gives "541426". A second
  // blank would lie in the tail and leave the text alone. Of the part before the blank only the
  // last character is tested.
  const bool digitsAround = text[blank - 1] >= '0' && text[blank - 1] <= '9' &&
                            tail.find_first_not_of("0123456789") == std::string::npos;
  return digitsAround ? text.substr(0, blank) + tail : text;
}

std::string CodeAt(const std::string& secret, std::uint64_t counter, unsigned digits) {
  InitOnce();
  char code[kLongCodeDigits + 1] = {};
  // The buffer holds eight digits and the closing NUL, so a larger count is cut to eight before
  // liboath writes into it.
  if (digits > kLongCodeDigits) digits = kLongCodeDigits;
  const int rc = oath_hotp_generate(secret.data(), secret.size(), counter, digits, false,
                                    OATH_HOTP_DYNAMIC_TRUNCATION, code);
  if (rc != OATH_OK) platform::Fail(0, std::string("cannot make a code: ") + oath_strerror(rc));
  return code;
}

std::optional<std::uint64_t> FindCode(const std::string& secret, std::uint64_t first,
                                      std::uint64_t count, const std::string& code,
                                      unsigned digits) {
  InitOnce();
  // A count of 0 has to leave here, as count - 1 below would wrap round to a huge window.
  if (count == 0 || !LooksLikeCode(code, digits)) return std::nullopt;
  // liboath's window counts the codes after the first one.
  const int position =
      oath_hotp_validate(secret.data(), secret.size(), first, count - 1, code.c_str());
  if (position < 0) return std::nullopt;
  // The position is counted from `first`: with first 5 and a match at position 0 the counter is 5.
  return first + static_cast<std::uint64_t>(position);
}

}  // namespace krv::otp
