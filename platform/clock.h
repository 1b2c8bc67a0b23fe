// The local date and time, and the seconds since the epoch.
//
// Test hook: in a build with the tests (KRV_TESTS), the environment
// variable KRV_TEST_CLOCK_SHIFT, a whole number of seconds (a "-" in front
// for the past), moves this clock, so that the end-to-end tests can run the
// programs days apart in a moment. A release build (make install) has no
// such hook. It gives nobody more than he has already: whoever sets a
// program's environment also chooses its COMSPEC.
#ifndef KRV_PLATFORM_CLOCK_H_
#define KRV_PLATFORM_CLOCK_H_

#include <cstdint>

namespace platform {

struct LocalTime {
  int year = 0;   // four digits
  int month = 0;  // 1 to 12
  int day = 0;
  int hour = 0;  // 0 to 23
  int minute = 0;
  int second = 0;
};

// Reads the clock once.
LocalTime Now();

// Seconds since 1970-01-01 00:00 UTC, from the same clock.
std::int64_t SecondsNow();

// A test's own clock: while set, Now() gives what `source` gives, read at
// every call. Only code that links the platform can set it (there is no
// variable of the environment or file for it), so a station's user or a
// sender cannot move a run's day. nullptr gives the system's clock back.
using ClockSource = LocalTime (*)();
void SetClockSourceForTest(ClockSource source);

}  // namespace platform

#endif  // KRV_PLATFORM_CLOCK_H_
