// The 16-bit signed integers of the system and their texts.
//
// Arithmetic wraps where noted; a text result is a byte string.
#ifndef KRV_SUPPORT_NUMBERS_H_
#define KRV_SUPPORT_NUMBERS_H_

#include <cstdint>
#include <string>

namespace krv {

using Int16 = std::int16_t;

// Exactly five characters, right-aligned with spaces. A negative value of
// five digits has no room for its sign: IntToText(-12345) is "12345".
std::string IntToText(Int16 value);
// The same five characters written into `places`, without an allocation.
void IntToPlaces(Int16 value, char (&places)[5]);

// Digits, spaces and "-" (anywhere, any number of times: the value is
// negated at the end) make a number; 16-bit arithmetic wraps. Any other
// byte, or the empty text, gives false with value 0.
bool TextToInt(const std::string& text, Int16& value);

// value + 1 in 16-bit arithmetic: 32767 + 1 wraps to -32768.
inline Int16 PlusOne(Int16 value) {
  return static_cast<Int16>(static_cast<std::uint16_t>(value) + 1u);
}

// The bare decimal number: IntToText without its leading spaces.
std::string NumberText(Int16 value);
// NNN: at least three digits, zero-filled, as the names of replies and held
// files number them.
std::string ReplyNumberText(Int16 number);

}  // namespace krv

#endif  // KRV_SUPPORT_NUMBERS_H_
