// The local clock.
#include "platform/clock.h"

#include <cstdlib>
#include <ctime>
#include <string>

namespace platform {
namespace {

std::time_t Shift() {
#ifdef KRV_TEST_HOOKS
  static const std::time_t shift = [] {
    const char* value = std::getenv("KRV_TEST_CLOCK_SHIFT");
    if (value == nullptr) return std::time_t{0};
    char* end = nullptr;
    const long long seconds = std::strtoll(value, &end, 10);
    return *value != '\0' && *end == '\0' ? static_cast<std::time_t>(seconds) : std::time_t{0};
  }();
  return shift;
#else
  return 0;
#endif
}

std::time_t Current() {
  return std::time(nullptr) + Shift();
}

}  // namespace

std::int64_t SecondsNow() {
  return static_cast<std::int64_t>(Current());
}

namespace {
ClockSource g_testClock = nullptr;
}  // namespace

void SetClockSourceForTest(ClockSource source) {
  g_testClock = source;
}

LocalTime Now() {
  if (g_testClock != nullptr) return g_testClock();
  const std::time_t now = Current();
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
