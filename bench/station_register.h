// The register of a generated station: users 0 to n - 1 by their station
// callsigns, for the benchmarks that need one in the register's own format.
#ifndef KRV_BENCH_STATION_REGISTER_H_
#define KRV_BENCH_STATION_REGISTER_H_

#include <string>

#include "bench/station_names.h"
#include "register/user_record.h"

namespace krv {

inline std::string StationRegister(long users) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(users) * kRecordSize);
  for (long i = 0; i < users; ++i) {
    UserRecord record;
    record.callsign = StationCallsign(i);
    record.firstDate = "260101";
    record.lastDate = "260101";
    bytes += EncodeRecord(record);
  }
  return bytes;
}

}  // namespace krv

#endif  // KRV_BENCH_STATION_REGISTER_H_
