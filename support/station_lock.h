// The station lock: one run of KRV-Server at a time on a station, and no
// change of the station's files by the other programs while a run goes on.
//
// The lock is an exclusive flock on KRV.LCK in the station directory (the
// server's current directory). The server holds it from the moment its
// command line has been read to its end; the register editor takes it around
// each change of USER.SV, and the BBS glue around its work on the server's
// input files and output directory. The file itself stays; only the lock
// on it counts, and it goes with the holder's process, also when that is
// killed.
#ifndef KRV_SUPPORT_STATION_LOCK_H_
#define KRV_SUPPORT_STATION_LOCK_H_

#include <string>

constexpr const char* kStationLockName = "KRV.LCK";

// The lock file of the station in `station` ("" or "." for the current
// directory).
inline std::string StationLockPath(const std::string& station) {
  if (station.empty() || station == ".") return kStationLockName;
  const char last = station.back();
  return station + (last == '/' || last == '\\' ? "" : "/") + kStationLockName;
}

// Printed (on standard output by the server) when a run finds the lock held
// and waits for it.
constexpr const char* kStationLockWaitLine = "Waiting for another KRV-Server run...";

#endif  // KRV_SUPPORT_STATION_LOCK_H_
