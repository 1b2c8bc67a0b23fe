// The local clock.
#include "platform/clock.h"

#include <ctime>

namespace platform {

namespace {
ClockSource g_testClock = nullptr;
}  // namespace

void SetClockSourceForTest(ClockSource source) {
  g_testClock = source;
}

LocalTime Now() {
  if (g_testClock != nullptr) return g_testClock();
  const std::time_t now = std::time(nullptr);
  // A run asks for the date with every register write: within one second
  // the answer is the one before, without the time zone's work again.
  static std::time_t lastSecond = -1;
  static LocalTime last;
  if (now == lastSecond) return last;
  std::tm tm = {};
  localtime_r(&now, &tm);
  LocalTime& t = last;
  lastSecond = now;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  return t;
}

}  // namespace platform
