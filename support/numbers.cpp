// The 16-bit integers' texts; see numbers.h for each contract.
#include "support/numbers.h"

#include "support/text.h"

namespace krv {

// Converts 16-bit integers to text and back, keeping no state between calls. IntToPlaces lays out
// the five characters, IntToText makes them a string, NumberText strips the padding and
// ReplyNumberText zero-fills the result, so a change of layout reaches all three. TextToInt goes
// the other way.
std::string IntToText(Int16 value) {
  char places[5];
  IntToPlaces(value, places);
  return std::string(places, sizeof places);
}

void IntToPlaces(Int16 value, char (&places)[5]) {
  for (char& place : places) place = ' ';
  if (value == 0) {
    places[4] = '0';
    return;
  }
  const bool negative = value < 0;
  // The magnitude of -32768 does not fit 16 bits; widen it.
  int magnitude = negative ? -static_cast<int>(value) : value;
  bool sign_written = false;
  // Fills from the right: -42 puts '2' and '4' in places 4 and 3, '-' in place 2, and leaves the
  // spaces before it.
  for (int i = 4; i >= 0; --i) {
    if (magnitude > 0) {
      places[i] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } else if (negative && !sign_written) {
      places[i] = '-';
      sign_written = true;
    }
  }
}

bool TextToInt(const std::string& text, Int16& value) {
  value = 0;
  if (text.empty()) return false;
  bool negative = false;
  std::uint16_t accumulated = 0;  // unsigned, so the wrap-around is defined
  for (unsigned char c : text) {
    if (c >= '0' && c <= '9') {
      accumulated = static_cast<std::uint16_t>(accumulated * 10u + (c - '0'));
    } else if (c == '-') {
      negative = true;
    } else if (c != ' ') {
      value = 0;
      return false;
    }
  }
  // Negates modulo 65536: "12-" gives 65524, which the cast turns into -12.
  if (negative) accumulated = static_cast<std::uint16_t>(0u - accumulated);
  value = static_cast<Int16>(accumulated);
  return true;
}

std::string NumberText(Int16 value) {
  return TrimLeft(IntToText(value));
}

std::string ReplyNumberText(Int16 number) {
  return PadLeft(NumberText(number), 3, '0');
}

}  // namespace krv
