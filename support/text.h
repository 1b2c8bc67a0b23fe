// The text helpers shared by the programs.
//
// Stateless. Arguments are never changed (SplitThree sets only its outputs);
// every text result is cut to 255 bytes. A character is one byte, every
// comparison is an exact byte comparison, and only the space (32) counts as
// white space.
#ifndef KRV_SUPPORT_TEXT_H_
#define KRV_SUPPORT_TEXT_H_

#include <string>
#include <string_view>

#include "support/bounded_text.h"
#include "support/numbers.h"

namespace krv {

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
bool PrefixMatch(std::string_view a, std::string_view b);
bool CharInText(const std::string& text, char c);
// The first three words separated by runs of spaces; missing words are empty.
void SplitThree(const std::string& line, std::string& first, std::string& second,
                std::string& third);
std::string ReplaceChar(const std::string& text, char from, char to);

}  // namespace krv

#endif  // KRV_SUPPORT_TEXT_H_
