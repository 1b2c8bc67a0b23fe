// Text, number, date and file-existence helpers shared by the programs.
//
// Stateless. Arguments are never changed (SplitThree sets only its outputs);
// every text result is cut to 255 bytes. A character is one byte, every
// comparison is an exact byte comparison, and only the space (32) counts as
// white space. Integers are 16-bit signed and wrap where noted.
#ifndef KRV_SUPPORT_SUPPORT_H_
#define KRV_SUPPORT_SUPPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "support/bounded_text.h"

using Int16 = std::int16_t;

// True when `name` opens for reading and writing (a read-only file, a
// directory, or the empty name give false). Leaves no error pending.
bool FileExists(const std::string& name);

// Exactly five characters, right-aligned with spaces. A negative value of
// five digits has no room for its sign: IntToText(-12345) is "12345".
std::string IntToText(Int16 value);

// Digits, spaces and "-" (anywhere, any number of times: the value is
// negated at the end) make a number; 16-bit arithmetic wraps. Any other
// byte, or the empty text, gives false with value 0.
bool TextToInt(const std::string& text, Int16& value);

std::string PadRight(const std::string& text, Int16 width);
std::string PadLeft(const std::string& text, Int16 width, char fill);
// The text without its first `count` bytes (a negative count is taken as 0).
std::string TextAfter(const std::string& text, Int16 count);
std::string TrimLeft(const std::string& text);
// "a" to "z" become capitals; every other byte is unchanged.
std::string UpperCase(const std::string& text);
// UpperCase of one character.
inline char UpperChar(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
// Symmetric: the shorter text (not empty) equals the end / the start of the
// longer one.
bool SuffixMatch(const std::string& a, const std::string& b);
bool PrefixMatch(const std::string& a, const std::string& b);
bool CharInText(const std::string& text, char c);
// The first three words separated by runs of spaces; missing words are empty.
void SplitThree(const std::string& line, std::string& first, std::string& second,
                std::string& third);
// YYMMDD.
std::string DateText(Int16 year, Int16 month, Int16 day);
std::string TodayText();
std::string ReplaceChar(const std::string& text, char from, char to);

// The words of a command line: runs of bytes 0 to 32 separate them. The
// shell has split the line already, but one quoted argument may still hold
// several words ("-N -L") or none (""); splitting again gives the words the
// DOS command line would have had.
std::vector<std::string> CommandWords(const std::vector<std::string>& args);

// value + 1 in 16-bit arithmetic: 32767 + 1 wraps to -32768.
inline Int16 PlusOne(Int16 value) {
  return static_cast<Int16>(static_cast<std::uint16_t>(value) + 1u);
}

// The bare decimal number: TrimLeft(IntToText(value)).
inline std::string NumberText(Int16 value) {
  return TrimLeft(IntToText(value));
}

#endif  // KRV_SUPPORT_SUPPORT_H_
