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

}  // namespace platform

#endif  // KRV_PLATFORM_CLOCK_H_
