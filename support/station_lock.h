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

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/lock_file.h"
#include "platform/unique_fd.h"
#include "support/fixed_names.h"

namespace krv {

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

// How a program waits for the station lock while another process holds it.
struct StationLockWait {
  // Called once, when the lock is found held, before the wait: each program
  // says in its own words that it waits.
  std::function<void()> announce;
  // How long to wait at most; none: until the lock is free.
  std::optional<int> limitMs;
  // With a limit: how often to try again.
  int pollMs = 250;

  static StationLockWait UntilFree(std::function<void()> announce) {
    return {std::move(announce), std::nullopt, 0};
  }
  static StationLockWait AtMost(int limitMs, int pollMs, std::function<void()> announce) {
    return {std::move(announce), limitMs, pollMs};
  }
};

// Takes the station lock `lockPath` into `held`, waiting as `wait` says
// while another process holds it (a limit of 0: no wait, and nothing
// announced); the lock stays until `held` is closed or
// the process ends. 0; EWOULDBLOCK when the lock was still held at the end
// of a limited wait; or the errno of another failure (then `held` is
// closed).
inline int HoldStationLock(const std::string& lockPath, const StationLockWait& wait,
                           platform::UniqueFd& held) {
  int err = platform::LockExclusive(lockPath, platform::LockWait::kFailAtOnce, held);
  if (err != EWOULDBLOCK || (wait.limitMs && *wait.limitMs <= 0)) return err;
  if (wait.announce) wait.announce();
  if (!wait.limitMs) return platform::LockExclusive(lockPath, platform::LockWait::kUntilFree, held);
  const int pollMs = wait.pollMs < 1 ? 1 : wait.pollMs;
  for (int waited = 0; err == EWOULDBLOCK && waited < *wait.limitMs; waited += pollMs) {
    platform::SleepMilliseconds(pollMs);
    err = platform::LockExclusive(lockPath, platform::LockWait::kFailAtOnce, held);
  }
  return err;
}

}  // namespace krv

#endif  // KRV_SUPPORT_STATION_LOCK_H_
