// The text helpers; see text.h for each contract.
#include "support/text.h"

#include <algorithm>

namespace krv {

std::string PadRight(const std::string& text, Int16 width) {
  std::string result = text;
  // The width must be known to be positive before it is cast; -4 as a size would ask for an
  // enormous text.
  if (width > 0 && result.size() < static_cast<std::size_t>(width)) result.resize(width, ' ');
  return Cut(result);
}

std::string PadLeft(const std::string& text, Int16 width, char fill) {
  // A text that already fills the width is returned without padding, which keeps the unsigned
  // difference below from wrapping.
  if (width <= 0 || text.size() >= static_cast<std::size_t>(width)) return Cut(text);
  return Cut(std::string(width - text.size(), fill) + text);
}

std::string TextAfter(const std::string& text, Int16 count) {
  if (count <= 0) return Cut(text);
  // With "abc", a count of 3 or 10 ends here; substr would throw for the 10.
  if (static_cast<std::size_t>(count) >= text.size()) return {};
  return Cut(text.substr(count));
}

std::string TrimLeft(const std::string& text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  return Cut(text.substr(start));
}

std::string UpperCase(const std::string& text) {
  std::string result = Cut(text);
  for (char& c : result) {
    c = UpperChar(c);
  }
  return result;
}

bool SuffixMatch(const std::string& a, const std::string& b) {
  const std::string& pattern = a.size() <= b.size() ? a : b;
  const std::string& subject = a.size() <= b.size() ? b : a;
  // Zero bytes compare as equal, so an empty pattern has to be refused explicitly.
  if (pattern.empty()) return false;
  return subject.compare(subject.size() - pattern.size(), pattern.size(), pattern) == 0;
}

bool PrefixMatch(std::string_view a, std::string_view b) {
  // The views refer to the caller's characters, so nothing is copied here. With equal lengths `a`
  // is the pattern, and the comparison covers the whole of both.
  const std::string_view pattern = a.size() <= b.size() ? a : b;
  const std::string_view subject = a.size() <= b.size() ? b : a;
  if (pattern.empty()) return false;
  return subject.compare(0, pattern.size(), pattern) == 0;
}

bool CharInText(const std::string& text, char c) {
  return text.find(c) != std::string::npos;
}

void SplitThree(const std::string& line, std::string& first, std::string& second,
                std::string& third) {
  // Work goes on in a copy, because clearing the outputs would wipe `line` when the caller passes
  // the same string for both.
  const std::string copy = Cut(line);
  std::string* outputs[3] = {&first, &second, &third};
  for (std::string* output : outputs) output->clear();
  std::size_t pos = 0;
  for (std::string* output : outputs) {
    while (pos < copy.size() && copy[pos] == ' ') ++pos;
    // The min turns "no space found" into the end of the text, so `end` never lies before `pos`
    // and missing words become empty.
    const std::size_t end = std::min(copy.find(' ', pos), copy.size());
    *output = copy.substr(pos, end - pos);
    pos = end;
  }
}

std::string ReplaceChar(const std::string& text, char from, char to) {
  std::string result = Cut(text);
  for (char& c : result) {
    if (c == from) c = to;
  }
  return result;
}

}  // namespace krv
