// The traffic of the last days drawn as a bar chart: one bar a day, the
// oldest on the left, each bar the day's station bytes with the top senders'
// parts stacked from the bottom (in the order of TopSenders, every other
// sender's bytes in grey on top), and the station's share as a red line
// across. Written as a PNG image by libpng.
#ifndef KRV_LEDGER_TRAFFIC_CHART_H_
#define KRV_LEDGER_TRAFFIC_CHART_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ledger/share_policy.h"
#include "ledger/traffic.h"

namespace krv {

using Rgb = std::array<std::uint8_t, 3>;

// The chart's geometry and colours, for the drawing and for a reader.
struct ChartLayout {
  static constexpr int kMargin = 10;
  static constexpr int kBarWidth = 14;
  static constexpr int kBarGap = 4;
  static constexpr int kPlotHeight = 200;
  static constexpr std::size_t kStackedSenders = 5;
  static constexpr Rgb kBackground = {255, 255, 255};
  static constexpr Rgb kOthers = {127, 127, 127};
  static constexpr Rgb kShareLine = {214, 39, 40};
  static constexpr Rgb kBaseline = {0, 0, 0};
  static constexpr std::array<Rgb, kStackedSenders> kSenderColours = {
      Rgb{31, 119, 180}, Rgb{255, 127, 14}, Rgb{44, 160, 44}, Rgb{148, 103, 189}, Rgb{140, 86, 75}};
  static constexpr std::array<const char*, kStackedSenders> kSenderColourNames = {
      "blue", "orange", "green", "purple", "brown"};

  // The x of a bar's first column; the y of the baseline (a bar's bottom is
  // the row above it).
  static constexpr int BarLeft(std::size_t bar) {
    return kMargin + static_cast<int>(bar) * (kBarWidth + kBarGap);
  }
  static constexpr int Baseline() { return kMargin + kPlotHeight; }
};

struct TrafficChart {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;     // row by row, 3 bytes a pixel
  std::vector<std::string> stacked;  // the senders with a colour of their own, in colour order
  std::uint64_t scale = 0;           // the bytes of the plot's full height
  Rgb At(int x, int y) const {
    const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
  }
};

// Bytes `bytes` as a height in pixels on a plot of `scale` bytes.
int BarPixels(std::uint64_t bytes, std::uint64_t scale);

TrafficChart DrawTraffic(const std::vector<TrafficDay>& days, const Shares& shares);
// The chart as an 8-bit RGB PNG; empty when libpng fails.
std::string ChartAsPng(const TrafficChart& chart);

}  // namespace krv

#endif  // KRV_LEDGER_TRAFFIC_CHART_H_
