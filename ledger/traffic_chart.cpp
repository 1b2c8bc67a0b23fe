// The traffic chart; see traffic_chart.h. PNG through libpng's simplified API.
#include "ledger/traffic_chart.h"

#include <png.h>

#include <algorithm>

namespace krv {

namespace {

using L = ChartLayout;

// Paints columns x0 to x1 - 1 and rows y0 to y1 - 1, clipped to the chart. Equal ends paint
// nothing, which is how a part of 0 pixels leaves no mark.
void Fill(TrafficChart& chart, int x0, int y0, int x1, int y1, const Rgb& colour) {
  for (int y = std::max(y0, 0); y < std::min(y1, chart.height); ++y) {
    for (int x = std::max(x0, 0); x < std::min(x1, chart.width); ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * chart.width + x) * 3;
      std::copy(colour.begin(), colour.end(), chart.rgb.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
}

std::uint64_t Plus(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace

// Rounds to the nearest pixel: 25000 bytes on a scale of 28000 is 178.57 of 200 rows, plus 0.5,
// cut to 179.
int BarPixels(std::uint64_t bytes, std::uint64_t scale) {
  if (scale == 0) return 0;
  // In long double: counts near 2^64 neither overflow nor lose the order.
  const long double ratio = static_cast<long double>(bytes) / static_cast<long double>(scale);
  const long double pixels = ratio * L::kPlotHeight + 0.5L;
  // The cap is tested before the cast, because a ratio far above 1 could give a value that int
  // can't hold.
  return pixels >= L::kPlotHeight ? L::kPlotHeight : static_cast<int>(pixels);
}

TrafficChart DrawTraffic(const std::vector<TrafficDay>& days, const Shares& shares) {
  TrafficChart chart;
  // BarLeft(size) is where one more bar would start, so its gap comes off and the margin goes on:
  // 31 bars give 568 - 4 + 10 = 574.
  chart.width = L::BarLeft(days.size()) - L::kBarGap + L::kMargin;
  chart.height = L::Baseline() + 1 + L::kMargin;
  // The buffer needs its full size before the first Fill, which writes in place and never grows
  // it.
  chart.rgb.resize(static_cast<std::size_t>(chart.width) * chart.height * 3);
  Fill(chart, 0, 0, chart.width, chart.height, L::kBackground);
  chart.stacked = TopSenders(days, L::kStackedSenders);

  std::uint64_t scale = shares.station;
  // The scale is the larger of the share and the busiest day, so both the share line and the
  // tallest bar fit the plot.
  for (const TrafficDay& day : days) scale = std::max(scale, day.station);
  chart.scale = scale == 0 ? 1 : scale;

  for (std::size_t bar = 0; bar < days.size(); ++bar) {
    const TrafficDay& day = days[bar];
    const int left = L::BarLeft(bar);
    // Each part from where the one below it ends, the ends rounded from the
    // running sum, so the parts add up to the bar.
    std::uint64_t below = 0;
    // Parts must be added from the bottom up, since each call moves `below`. On a scale of 200000,
    // 30000 bytes take rows 0 to 30 above the baseline and the next 60000 take 30 to 90.
    const auto part = [&](std::uint64_t bytes, const Rgb& colour) {
      const int from = BarPixels(below, chart.scale);
      below = Plus(below, bytes);
      const int to = BarPixels(below, chart.scale);
      Fill(chart, left, L::Baseline() - to, left + L::kBarWidth, L::Baseline() - from, colour);
    };
    std::uint64_t stackedBytes = 0;
    // The outer loop follows the ranking over all days, not the day's own order, so a sender keeps
    // its colour and its place in the stack from bar to bar.
    for (std::size_t s = 0; s < chart.stacked.size(); ++s) {
      for (const auto& [call, bytes] : day.senders) {
        if (call != chart.stacked[s]) continue;
        part(bytes, L::kSenderColours[s]);
        stackedBytes = Plus(stackedBytes, bytes);
      }
    }
    // The test keeps the unsigned subtraction from wrapping should the parts exceed the station's
    // figure.
    part(day.station >= stackedBytes ? day.station - stackedBytes : 0, L::kOthers);
  }
  Fill(chart, 0, L::Baseline(), chart.width, L::Baseline() + 1, L::kBaseline);
  // Drawn after the bars, so the line stays visible across a day that reached or passed the share.
  // A share of 0 has no line.
  if (shares.station != 0) {
    const int y = L::Baseline() - BarPixels(shares.station, chart.scale);
    Fill(chart, 0, y, chart.width, y + 1, L::kShareLine);
  }
  return chart;
}

std::string ChartAsPng(const TrafficChart& chart) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.format = PNG_FORMAT_RGB;
  image.width = static_cast<png_uint_32>(chart.width);
  image.height = static_cast<png_uint_32>(chart.height);
  png_alloc_size_t size = 0;
  // With no buffer given, libpng only reports the size needed; the second call writes the image. A
  // row stride of 0 means rows packed without padding, as Fill lays them out.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, chart.rgb.data(), 0, nullptr)) {
    return "";
  }
  std::string png(size, '\0');
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, chart.rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return "";
  }
  // The second call sets size to the bytes it wrote, so any spare tail is cut off.
  png.resize(size);
  return png;
}

}  // namespace krv
