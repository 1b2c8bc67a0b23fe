// The shared helpers; see support.h for each contract.
#include "support/support.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/files.h"

// The test for the empty name comes first, so the platform is not asked about it.
bool FileExists(const std::string& name) {
  return !name.empty() && platform::FileOpensReadWrite(name);
}

std::string IntToText(Int16 value) {
  // Zero has no digit that the loop below would write, so it is answered here.
  if (value == 0) return "    0";
  const bool negative = value < 0;
  // The magnitude of -32768 does not fit 16 bits; widen it.
  int magnitude = negative ? -static_cast<int>(value) : value;
  bool sign_written = false;
  std::string text(5, ' ');
  // The text fills from the right. For -1234 the digits take places 4 to 1 and the minus place 0;
  // for -12345 the digits use up all five places and the loop ends before a sign is written.
  for (int i = 4; i >= 0; --i) {
    if (magnitude > 0) {
      text[i] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } else if (negative && !sign_written) {
      text[i] = '-';
      sign_written = true;
    }
  }
  return text;
}

bool TextToInt(const std::string& text, Int16& value) {
  value = 0;
  if (text.empty()) return false;
  bool negative = false;
  std::uint16_t accumulated = 0;  // unsigned, so the wrap-around is defined
  for (unsigned char c : text) {
    if (c >= '0' && c <= '9') {
      // The product is formed in unsigned int and then cut to 16 bits: the last digit of "65536"
      // gives 6553 * 10 + 6 = 65536, which is stored as 0.
      accumulated = static_cast<std::uint16_t>(accumulated * 10u + (c - '0'));
    } else if (c == '-') {
      negative = true;
    } else if (c != ' ') {
      value = 0;
      return false;
    }
  }
  if (negative) accumulated = static_cast<std::uint16_t>(0u - accumulated);
  value = static_cast<Int16>(accumulated);
  return true;
}

std::string PadRight(const std::string& text, Int16 width) {
  std::string result = text;
  // The sign of the width is tested before the cast, because a negative width would turn into a
  // huge size.
  if (width > 0 && result.size() < static_cast<std::size_t>(width)) result.resize(width, ' ');
  return Cut(result);
}

std::string PadLeft(const std::string& text, Int16 width, char fill) {
  // This return also guards the subtraction below, which is unsigned and would wrap if the text
  // were longer than the width.
  if (width <= 0 || text.size() >= static_cast<std::size_t>(width)) return Cut(text);
  return Cut(std::string(width - text.size(), fill) + text);
}

std::string TextAfter(const std::string& text, Int16 count) {
  if (count <= 0) return Cut(text);
  // substr throws when it starts beyond the end, so a count that large is answered with the empty
  // text instead.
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
  // A comparison of zero bytes would succeed, so without this line the empty text would match
  // everything.
  if (pattern.empty()) return false;
  // The pattern is never the longer one, so the start cannot wrap: for "ABC.JPN" and ".JPN" it is
  // 7 - 4 = 3.
  return subject.compare(subject.size() - pattern.size(), pattern.size(), pattern) == 0;
}

bool PrefixMatch(const std::string& a, const std::string& b) {
  const std::string& pattern = a.size() <= b.size() ? a : b;
  const std::string& subject = a.size() <= b.size() ? b : a;
  if (pattern.empty()) return false;
  return subject.compare(0, pattern.size(), pattern) == 0;
}

bool CharInText(const std::string& text, char c) {
  return text.find(c) != std::string::npos;
}

void SplitThree(const std::string& line, std::string& first, std::string& second,
                std::string& third) {
  // The copy is taken before the outputs are cleared, since `line` may be the same string as one
  // of them.
  const std::string copy = Cut(line);
  std::string* outputs[3] = {&first, &second, &third};
  for (std::string* output : outputs) output->clear();
  std::size_t pos = 0;
  for (std::string* output : outputs) {
    while (pos < copy.size() && copy[pos] == ' ') ++pos;
    // Without a further space find gives npos, which min brings back to the end of the copy. Once
    // the text is used up, pos stays at that end and the remaining words come out empty.
    const std::size_t end = std::min(copy.find(' ', pos), copy.size());
    *output = copy.substr(pos, end - pos);
    pos = end;
  }
}

std::string DateText(Int16 year, Int16 month, Int16 day) {
  // The year loses its first two digits and the other parts gain a zero where needed: 1995, 3, 7
  // gives "95" + "03" + "07".
  return TextAfter(NumberText(year), 2) + PadLeft(NumberText(month), 2, '0') +
         PadLeft(NumberText(day), 2, '0');
}

std::string TodayText() {
  // The clock is read once for all three parts, so a date cannot be mixed from two days around
  // midnight.
  const platform::LocalTime now = platform::Now();
  return DateText(static_cast<Int16>(now.year), static_cast<Int16>(now.month),
                  static_cast<Int16>(now.day));
}

std::string ReplaceChar(const std::string& text, char from, char to) {
  std::string result = Cut(text);
  for (char& c : result) {
    if (c == from) c = to;
  }
  return result;
}

std::vector<std::string> CommandWords(const std::vector<std::string>& args) {
  std::vector<std::string> words;
  for (const std::string& arg : args) {
    std::string word;
    for (const char c : arg) {
      // Where char is signed, bytes from 128 up are negative; without the cast they would count as
      // separators.
      if (static_cast<unsigned char>(c) > 32) {
        word.push_back(c);
      } else if (!word.empty()) {
        words.push_back(std::move(word));
        // A moved-from string has no specified content, so it is emptied before the next word is
        // collected.
        word.clear();
      }
    }
    // The end of an argument also ends a word, so words of two arguments are never joined.
    if (!word.empty()) words.push_back(std::move(word));
  }
  return words;
}
