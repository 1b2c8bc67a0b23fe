// krv-server --traffic; see traffic_command.h. Only krv-server itself links
// this file and the chart's image library; the server library needs neither.
#include "server/traffic_command.h"

#include <cerrno>
#include <cstring>

#include "ledger/ledger_day.h"
#include "ledger/ledger_file.h"
#include "ledger/traffic.h"
#include "ledger/traffic_chart.h"
#include "platform/console.h"
#include "platform/hidden_files.h"
#include "platform/text_writer.h"
#include "server/limits.h"
#include "server/share.h"
#include "support/fixed_names.h"

namespace krv {

namespace {

constexpr int kShown = 0;
constexpr int kNotDrawn = 1;
constexpr int kCannotShow = 2;

int Refuse(const std::string& text) {
  platform::ErrorLine("krv-server: " + text);
  return kCannotShow;
}

// The chart as a new file: written unseen, then given its name, never over
// an existing entry.
int WriteChart(const std::string& name, const std::string& png) {
  platform::TextWriter out;
  if (const int err = out.CreateHidden(name, platform::PendingName(name))) return err;
  out.Write(png);
  return out.CloseAs(name);
}

std::string Legend(const TrafficChart& chart) {
  std::string text = "one bar a day, the oldest on the left;";
  for (std::size_t i = 0; i < chart.stacked.size(); ++i) {
    text += std::string(" ") + ChartLayout::kSenderColourNames[i] + " " +
            ShownCallsign(chart.stacked[i]) + ",";
  }
  return text + " grey the other senders; the red line the station's share";
}

}  // namespace

bool AsksForTraffic(const std::vector<std::string>& args) {
  return !args.empty() && args[0] == "--traffic";
}

int RunTrafficCommand(const std::vector<std::string>& args) {
  std::string png;
  if (args.size() == 3 && args[1] == "--png" && !args[2].empty()) {
    png = args[2];
  } else if (args.size() != 1) {
    return Refuse("usage: krv-server --traffic [--png FILE]");
  }
  LimitsFile limitsFile;
  if (const int err = ReadLimitsFile(limitsFile)) {
    return Refuse(std::string(kLimitsName) + ": " + std::strerror(err));
  }
  for (const LimitsFinding& finding : limitsFile.findings) {
    if (finding.error) {
      return Refuse(std::string(kLimitsName) + ":" + std::to_string(finding.line) + ": " +
                    finding.text);
    }
  }
  const Shares shares = SharesOf(limitsFile.limits);
  const LedgerRead read = ReadLedgerFile();
  const std::string problem = LedgerReadProblem(read);
  if (!problem.empty()) return Refuse(std::string(kLedgerName) + " " + problem);

  const std::vector<TrafficDay> days = LastDays(BuildLedgerTable(read.decoded.slots), StationDay());
  platform::ConsoleWrite(TrafficText(days, shares));
  if (!png.empty()) {
    const TrafficChart chart = DrawTraffic(days, shares);
    const std::string bytes = ChartAsPng(chart);
    if (bytes.empty()) {
      platform::ConsoleFlush();
      platform::ErrorLine("krv-server: the chart could not be made");
      return kNotDrawn;
    }
    if (const int err = WriteChart(png, bytes)) {
      platform::ConsoleFlush();
      platform::ErrorLine("krv-server: " + png + ": " + std::strerror(err) +
                          (err == EEXIST ? " (the chart never replaces a file)" : ""));
      return kNotDrawn;
    }
    platform::ConsoleWriteLine("Chart: " + png + " (" + Legend(chart) + ")");
  }
  platform::ConsoleFlush();
  return kShown;
}

}  // namespace krv
