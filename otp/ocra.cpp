// OCRA (see ocra.h): the data input of RFC 6287, section 5.1, and the HOTP
// truncation of its HMAC.
#include "otp/ocra.h"

#include <nettle/base16.h>
#include <nettle/hmac.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>

#include <vector>

namespace krv::otp {
namespace {

// Turns a suite text, a key and the inputs of one challenge into a decimal code. ParseOcraSuite
// checks the text once and gives an OcraSuite. OcraCode relies on its ranges: it lays the inputs
// out as one byte message, runs the suite's HMAC over it and cuts the result down to digits.
// BoundSuite and BoundQuestion supply a suite and a question that make the code depend on a
// command text. Malformed suites and unfit inputs come back as nullopt, and no state is kept
// between calls.
constexpr std::size_t kQuestionBytes = 128;

// Empty text is refused too, so the stoul and stoull calls behind this check always have a digit
// to read.
bool Digits(const std::string& text, const char* allowed) {
  return !text.empty() && text.find_first_not_of(allowed) == std::string::npos;
}

std::optional<OcraHash> HashNamed(const std::string& name) {
  if (name == "SHA1") return OcraHash::kSha1;
  if (name == "SHA256") return OcraHash::kSha256;
  if (name == "SHA512") return OcraHash::kSha512;
  return std::nullopt;
}

// Empty parts are kept: "a::b" gives "a", "" and "b", and an empty text gives one empty part. The
// callers' checks on count and content therefore see a doubled or trailing separator.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// The result is the raw digest, not hex. The string is resized before the digest call because
// nettle writes straight into its buffer.
std::string Hmac(OcraHash hash, const std::string& key, const std::string& message) {
  const auto* k = reinterpret_cast<const std::uint8_t*>(key.data());
  const auto* m = reinterpret_cast<const std::uint8_t*>(message.data());
  std::string mac;
  switch (hash) {
    case OcraHash::kSha1: {
      hmac_sha1_ctx ctx;
      hmac_sha1_set_key(&ctx, key.size(), k);
      hmac_sha1_update(&ctx, message.size(), m);
      mac.resize(SHA1_DIGEST_SIZE);
      hmac_sha1_digest(&ctx, mac.size(), reinterpret_cast<std::uint8_t*>(mac.data()));
      break;
    }
    case OcraHash::kSha256: {
      hmac_sha256_ctx ctx;
      hmac_sha256_set_key(&ctx, key.size(), k);
      hmac_sha256_update(&ctx, message.size(), m);
      mac.resize(SHA256_DIGEST_SIZE);
      hmac_sha256_digest(&ctx, mac.size(), reinterpret_cast<std::uint8_t*>(mac.data()));
      break;
    }
    case OcraHash::kSha512: {
      hmac_sha512_ctx ctx;
      hmac_sha512_set_key(&ctx, key.size(), k);
      hmac_sha512_update(&ctx, message.size(), m);
      mac.resize(SHA512_DIGEST_SIZE);
      hmac_sha512_digest(&ctx, mac.size(), reinterpret_cast<std::uint8_t*>(mac.data()));
      break;
    }
  }
  return mac;
}

std::size_t HashSize(OcraHash hash) {
  switch (hash) {
    case OcraHash::kSha1:
      return SHA1_DIGEST_SIZE;
    case OcraHash::kSha256:
      return SHA256_DIGEST_SIZE;
    case OcraHash::kSha512:
      return SHA512_DIGEST_SIZE;
  }
  return 0;
}

// Always eight bytes, high byte first, so 1 becomes seven zero bytes and then 01.
void PutBigEndian(std::string& out, std::uint64_t value) {
  for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

// Hex digits into bytes through nettle's base16, an odd last digit as the
// high half of its byte (the question is padded with zeros on the right).
std::optional<std::string> BytesOfHex(std::string hex) {
  if (hex.size() % 2 != 0) hex += '0';
  base16_decode_ctx ctx;
  base16_decode_init(&ctx);
  std::string bytes(BASE16_DECODE_LENGTH(hex.size()), '\0');
  std::size_t length = bytes.size();
  // `length` goes in as the room in `bytes` and comes back as the count of bytes written, hence
  // the resize below.
  if (!base16_decode_update(&ctx, &length, reinterpret_cast<std::uint8_t*>(bytes.data()),
                            hex.size(), hex.data()) ||
      !base16_decode_final(&ctx))
    return std::nullopt;
  bytes.resize(length);
  return bytes;
}

// A decimal number as hex digits, without leading zeros ("0" for zero).
std::string HexOfDecimal(const std::string& decimal) {
  std::vector<int> number;  // hex digits, most significant first
  for (const char c : decimal) {
    int carry = c - '0';
    for (auto it = number.rbegin(); it != number.rend(); ++it) {
      const int value = *it * 10 + carry;
      *it = value % 16;
      carry = value / 16;
    }
    // What is left after the top digit becomes new leading digits. A zero carry adds none, so
    // leading zeros of the input vanish.
    while (carry > 0) {
      number.insert(number.begin(), carry % 16);
      carry /= 16;
    }
  }
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (const int digit : number) hex += kHex[digit];
  return hex.empty() ? "0" : hex;
}

}  // namespace

// Splits at the colons first, since "OCRA-1" itself holds a dash, and only then splits the second
// and third parts at their dashes.
std::optional<OcraSuite> ParseOcraSuite(const std::string& text) {
  const std::vector<std::string> parts = Split(text, ':');
  if (parts.size() != 3 || parts[0] != "OCRA-1") return std::nullopt;
  OcraSuite suite;
  // Kept exactly as given because OcraCode hashes it: "-06:" and "-6:" both read as six digits but
  // lead to different messages.
  suite.text = text;
  const std::vector<std::string> function = Split(parts[1], '-');
  if (function.size() != 3 || function[0] != "HOTP") return std::nullopt;
  const std::optional<OcraHash> hash = HashNamed(function[1]);
  // The limit of two characters also keeps stoul from overflowing.
  if (!hash || !Digits(function[2], "0123456789") || function[2].size() > 2) return std::nullopt;
  suite.hash = *hash;
  suite.digits = static_cast<unsigned>(std::stoul(function[2]));
  if (suite.digits < 4 || suite.digits > 10) return std::nullopt;

  bool question = false;
  const std::vector<std::string> inputs = Split(parts[2], '-');
  // The order is part of the syntax: C only in first place, one Q, then P and T at most once each
  // and only after the Q. Whatever else appears, a repeat included, ends in the last branch and is
  // refused.
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string& input = inputs[i];
    if (input == "C" && i == 0) {
      suite.counter = true;
    } else if (input.size() == 4 && input[0] == 'Q' && !question) {
      if (input[1] != 'A' && input[1] != 'N' && input[1] != 'H') return std::nullopt;
      if (!Digits(input.substr(2), "0123456789")) return std::nullopt;
      suite.questionFormat = input[1];
      suite.questionLength = static_cast<unsigned>(std::stoul(input.substr(2)));
      if (suite.questionLength < 4 || suite.questionLength > 64) return std::nullopt;
      question = true;
    } else if (input.size() > 1 && input[0] == 'P' && question && !suite.pinHash) {
      suite.pinHash = HashNamed(input.substr(1));
      if (!suite.pinHash) return std::nullopt;
    } else if (input.size() > 2 && input[0] == 'T' && question && suite.timeStep == 0) {
      // Drops the T and the unit: "T30S" leaves "30" and "T1M" leaves "1", a step of 60 seconds.
      const std::string count = input.substr(1, input.size() - 2);
      if (!Digits(count, "0123456789") || count.size() > 2) return std::nullopt;
      const std::uint64_t n = std::stoull(count);
      switch (input.back()) {
        case 'S':
          suite.timeStep = n;
          break;
        case 'M':
          suite.timeStep = n * 60;
          break;
        case 'H':
          suite.timeStep = n * 3600;
          break;
        default:
          return std::nullopt;
      }
      // A step of zero means "no time" in OcraSuite and would divide by zero if it were used, so
      // "T0M" is refused.
      if (suite.timeStep == 0) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (!question) return std::nullopt;
  return suite;
}

std::optional<std::string> OcraCode(const OcraSuite& suite, const std::string& key,
                                    const OcraInput& input) {
  std::string q;
  switch (suite.questionFormat) {
    case 'A':
      q = input.question;
      break;
    case 'N': {
      if (!Digits(input.question, "0123456789")) return std::nullopt;
      const std::optional<std::string> bytes = BytesOfHex(HexOfDecimal(input.question));
      if (!bytes) return std::nullopt;
      q = *bytes;
      break;
    }
    default: {
      if (!Digits(input.question, "0123456789abcdefABCDEF")) return std::nullopt;
      const std::optional<std::string> bytes = BytesOfHex(input.question);
      if (!bytes) return std::nullopt;
      q = *bytes;
      break;
    }
  }
  // The suite's length is the questions it is meant for; the RFC's own
  // vectors give longer ones, so only the field's size is a limit.
  if (q.size() > kQuestionBytes) return std::nullopt;
  // The zeros on the right give the question a fixed width, so the fields after it start at the
  // same place whatever its length.
  q.resize(kQuestionBytes, '\0');

  std::string message = suite.text;
  // One zero byte ends the suite text. The fields after it must keep the order counter, question,
  // PIN hash, time, or the codes no longer match other implementations.
  message += '\0';
  if (suite.counter) PutBigEndian(message, input.counter);
  message += q;
  if (suite.pinHash) {
    if (input.pinHash.size() != HashSize(*suite.pinHash)) return std::nullopt;
    message += input.pinHash;
  }
  // Whole steps only: with a step of 60, times 60 to 119 all give 1 and so the same code.
  if (suite.timeStep != 0) PutBigEndian(message, input.time / suite.timeStep);

  const std::string mac = Hmac(suite.hash, key, message);
  // The low four bits of the last byte pick where to read, 0 to 15. Four bytes from there end at
  // index 18 at most, inside even the 20 bytes of SHA-1.
  const std::size_t offset = static_cast<unsigned char>(mac.back()) & 0x0f;
  // Masking with 0x7f clears the top bit and leaves a 31-bit number; the 0xff masks undo the sign
  // extension of char.
  const std::uint32_t binary = (static_cast<std::uint32_t>(mac[offset] & 0x7f) << 24) |
                               (static_cast<std::uint32_t>(mac[offset + 1] & 0xff) << 16) |
                               (static_cast<std::uint32_t>(mac[offset + 2] & 0xff) << 8) |
                               static_cast<std::uint32_t>(mac[offset + 3] & 0xff);
  // 64 bits wide because ten digits need 10000000000, which does not fit in 32.
  std::uint64_t modulus = 1;
  for (unsigned i = 0; i < suite.digits; ++i) modulus *= 10;
  std::string code = std::to_string(binary % modulus);
  // Leading zeros belong to the code: 1984843 at eight digits becomes "01984843".
  if (code.size() < suite.digits) code.insert(0, suite.digits - code.size(), '0');
  return code;
}

std::string BoundSuite(unsigned digits) {
  return "OCRA-1:HOTP-SHA1-" + std::to_string(digits) + ":C-QH64";
}

// Gives 64 lowercase hex digits, the length QH64 names. OcraCode turns them back into the 32
// digest bytes and pads those with 96 zeros.
std::string BoundQuestion(const std::string& command) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, command.size(), reinterpret_cast<const std::uint8_t*>(command.data()));
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  std::string hex(BASE16_ENCODE_LENGTH(sizeof digest), '\0');
  base16_encode_update(hex.data(), sizeof digest, digest);
  return hex;
}

// Returns the 20 raw bytes, the size OcraCode demands for a PSHA1 suite; a hex digest would be
// refused.
std::string Sha1Of(const std::string& bytes) {
  sha1_ctx ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  std::string digest(SHA1_DIGEST_SIZE, '\0');
  sha1_digest(&ctx, digest.size(), reinterpret_cast<std::uint8_t*>(digest.data()));
  return digest;
}

}  // namespace krv::otp
