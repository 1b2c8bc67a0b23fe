// krv-server --traffic [--png FILE]: the ledger's last 31 days on standard
// output (bytes a day by sender and for the station), and with --png the
// same drawn as a bar chart into FILE, a new file (an existing one is never
// replaced). Reads LEDGER.SV and LIMITS.SV of the current directory and
// changes nothing else; it takes no lock, so it may run beside a run.
#ifndef KRV_SERVER_TRAFFIC_COMMAND_H_
#define KRV_SERVER_TRAFFIC_COMMAND_H_

#include <string>
#include <vector>

namespace krv {

// True when `args` ask for the traffic (their first word is --traffic).
bool AsksForTraffic(const std::vector<std::string>& args);
// 0 when shown (and drawn); 1 when the chart could not be written (FILE
// exists); 2 for other words, a ledger that cannot be read or a bad
// LIMITS.SV value.
int RunTrafficCommand(const std::vector<std::string>& args);

}  // namespace krv

#endif  // KRV_SERVER_TRAFFIC_COMMAND_H_
