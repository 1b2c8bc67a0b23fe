// Day numbers of the ledger; see ledger_day.h.
#include "ledger/ledger_day.h"

#include <cstdio>

#include "platform/clock.h"

namespace krv {

// Converts calendar dates to day counts and back, and turns the clock's local date into such a
// count. Both directions reckon years from March, so the leap day comes last and one formula gives
// every month's start. For 2027-01-04, y is 2026, era 5, yoe 26, doy 309 and doe 9805, which gives
// 20822.
std::uint32_t DayNumber(int year, int month, int day) {
  // Days from civil (the era arithmetic of the Gregorian 400-year cycle).
  const int y = year - (month <= 2 ? 1 : 0);
  // Division truncates toward zero, so 399 is taken off first for a negative year: y = -1 gives
  // era -1 and yoe 399.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int mp = (month + 9) % 12;
  const int doy = (153 * mp + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long days = static_cast<long>(era) * 146097 + doe - 719468;
  // A date before 1970 is clamped to 0, the same result as 1970-01-01 itself.
  return days < 0 ? 0 : static_cast<std::uint32_t>(days);
}

std::string DayText(std::uint32_t dayNumber) {
  const long z = static_cast<long>(dayNumber) + 719468;
  const long era = z / 146097;
  const long doe = z - era * 146097;
  // The corrections take out leap days before dividing by 365. For the era's last day, 146096,
  // they give 145999 / 365 = 399; without them the result would be 400, a year outside the era.
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const long day = doy - (153 * mp + 2) / 5 + 1;
  const long month = mp < 10 ? mp + 3 : mp - 9;
  const long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char text[48];
  std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld", year, month, day);
  return text;
}

std::uint32_t StationDay() {
  const platform::LocalTime now = platform::Now();
  return DayNumber(now.year, now.month, now.day);
}

}  // namespace krv
