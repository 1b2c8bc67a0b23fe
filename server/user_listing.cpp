// The server's display mode; see user_listing.h.
#include "server/user_listing.h"

#include <string>

#include "ledger/ledger_day.h"
#include "ledger/ledger_file.h"
#include "ledger/ledger_table.h"
#include "ledger/share_policy.h"
#include "ledger/traffic.h"
#include "platform/console.h"
#include "platform/run_end.h"
#include "register/register_display.h"
#include "server/limits.h"
#include "server/share.h"
#include "support/file_exists.h"
#include "support/fixed_names.h"
#include "support/text.h"

namespace krv {

void ShowUserRegister() {
  platform::ConsoleWriteLine("*** KRV-Server Display mode ***");
  if (!FileExists(kRegisterName)) {
    platform::ConsoleWriteLine(std::string("No file : ") + kRegisterName + "...");
    platform::EndRun(0);
  }
  platform::ConsoleWriteLine("  Callsign___First____Last___Mail_Server__Total___Attr_");
  // Today's bytes of each user who was sent something, on standard error
  // right after the user's line: standard output stays the listing it was.
  const LedgerRead read = ReadLedgerFile();
  const std::string problem = LedgerReadProblem(read);
  if (!problem.empty()) {
    platform::ErrorLine(std::string("krv-server: ") + kLedgerName + " " + problem +
                        ": today's use is not shown");
  }
  const LedgerTable ledger = BuildLedgerTable(read.decoded.slots);
  // A LIMITS.SV a run would refuse: its defaults where it is wrong.
  LimitsFile limits;
  (void)ReadLimitsFile(limits);
  const Shares shares = SharesOf(limits.limits);
  const std::uint32_t today = StationDay();
  const std::uint64_t station = SentByStation(ledger, today);
  ShowRecords(DisplayStyle{}, [&](const std::string& callsign) {
    const std::uint64_t sent = SentBy(ledger, today, callsign);
    if (sent == 0) return;
    const std::optional<std::uint64_t> left = LeftToday(shares, sent, station);
    platform::ConsoleFlush();
    platform::ErrorLine("  " + PadLeft(ShownCallsign(callsign), 8, ' ') + "  today " +
                        std::to_string(sent) + " bytes sent, " +
                        (left ? std::to_string(*left) : "no limit") + " left");
  });
  platform::ConsoleWriteLine("  -----------------------------------------------------");
}

}  // namespace krv
