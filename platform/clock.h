// The local date and time.
#ifndef KRV_PLATFORM_CLOCK_H_
#define KRV_PLATFORM_CLOCK_H_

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

// A test's own clock: while set, Now() gives what `source` gives, read at
// every call. Only code that links the platform can set it (there is no
// variable of the environment or file for it), so a station's user or a
// sender cannot move a run's day. nullptr gives the system's clock back.
using ClockSource = LocalTime (*)();
void SetClockSourceForTest(ClockSource source);

}  // namespace platform

#endif  // KRV_PLATFORM_CLOCK_H_
