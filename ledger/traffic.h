// The traffic of the last days as the ledger holds it: for each day the
// station's bytes and each sender's, for the operator's printout and chart.
#ifndef KRV_LEDGER_TRAFFIC_H_
#define KRV_LEDGER_TRAFFIC_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ledger/ledger_table.h"
#include "ledger/share_policy.h"

namespace krv {

struct TrafficDay {
  std::uint32_t day = 0;
  std::uint64_t station = 0;
  // Most bytes first; callsigns in byte order among equal counts.
  std::vector<std::pair<std::string, std::uint64_t>> senders;
};

// The `days` days that end with `today`, the oldest first (days with
// nothing sent included).
std::vector<TrafficDay> LastDays(const LedgerTable& table, std::uint32_t today,
                                 std::uint32_t days = kLedgerDaysKept);

// The callsigns with the most bytes over all of `days`, at most `count`.
std::vector<std::string> TopSenders(const std::vector<TrafficDay>& days, std::size_t count);

// A callsign as a terminal may show it: bytes below 32, 127 and "\\" as \\xNN.
std::string ShownCallsign(const std::string& callsign);

// The printout: a heading with the shares, then a line a day (its date,
// the station's bytes) and under it a line per sender.
std::string TrafficText(const std::vector<TrafficDay>& days, const Shares& shares);

}  // namespace krv

#endif  // KRV_LEDGER_TRAFFIC_H_
