// The callsigns of the generated stations, shared by the generator and the
// register replay so that both name the same users.
#ifndef KRV_BENCH_STATION_NAMES_H_
#define KRV_BENCH_STATION_NAMES_H_

#include <string>

namespace krv {

// User i as a six-character callsign: "J" and five base-36 digits.
inline std::string StationCallsign(long i) {
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string call = "J00000";
  for (int pos = 5; pos >= 1; --pos, i /= 36) call[pos] = digits[i % 36];
  return call;
}

}  // namespace krv

#endif  // KRV_BENCH_STATION_NAMES_H_
