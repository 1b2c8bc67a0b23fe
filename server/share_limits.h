// The station's daily shares, as the limits file LIMITS.SV (beside KRV.SV,
// lines of «KEY VALUE») gives them: BYTES_PER_SENDER_A_DAY and
// BYTES_PER_STATION_A_DAY, each a count of bytes, 0 for no limit. A missing
// file or key keeps the default; keys of other parts of the station are
// not this reader's.
#ifndef KRV_SERVER_SHARE_LIMITS_H_
#define KRV_SERVER_SHARE_LIMITS_H_

#include <string>

#include "ledger/share_policy.h"

namespace krv {

constexpr const char* kLimitsName = "LIMITS.SV";
constexpr const char* kBytesPerSenderKey = "BYTES_PER_SENDER_A_DAY";
constexpr const char* kBytesPerStationKey = "BYTES_PER_STATION_A_DAY";

struct ShareLimitsRead {
  Shares shares;
  int err = 0;          // the errno of a file that exists but cannot be read
  std::string problem;  // a value that is no count of bytes, and its line
  int line = 0;
};
ShareLimitsRead ReadShareLimits(const std::string& name = kLimitsName);

}  // namespace krv

#endif  // KRV_SERVER_SHARE_LIMITS_H_
