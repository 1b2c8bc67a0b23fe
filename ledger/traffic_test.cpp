// The traffic printout and its chart; the chart is read back from its PNG
// bytes by libpng, so what is checked is what an image viewer shows.
#include "ledger/traffic.h"

#include <gtest/gtest.h>
#include <png.h>

#include "ledger/ledger_day.h"
#include "ledger/traffic_chart.h"

namespace krv {

namespace {

constexpr std::uint32_t kToday = 20822;  // 2027-01-04

LedgerTable Sample() {
  return BuildLedgerTable({
      {.day = kToday, .callsign = "JA1ABC", .bytes = 60000},
      {.day = kToday, .callsign = "JA2DEF", .bytes = 30000},
      {.day = kToday, .callsign = std::string("J\x1b[2J", 5), .bytes = 10000},
      {.day = kToday - 2, .callsign = "JA2DEF", .bytes = 90000},
      {.day = kToday - 31, .callsign = "JA9OLD", .bytes = 5},  // before the 31 days
      {.day = kToday + 1, .callsign = "JA9NEW", .bytes = 5},   // a clock set back
  });
}

TEST(TrafficTest, LastDaysOldestFirstSendersByBytes) {
  const std::vector<TrafficDay> days = LastDays(Sample(), kToday);
  ASSERT_EQ(days.size(), 31u);
  EXPECT_EQ(days.front().day, kToday - 30);
  EXPECT_EQ(days.back().day, kToday);
  EXPECT_EQ(days.back().station, 100000u);
  ASSERT_EQ(days.back().senders.size(), 3u);
  EXPECT_EQ(days.back().senders[0].first, "JA1ABC");
  EXPECT_EQ(days.back().senders[2].second, 10000u);
  EXPECT_EQ(days[28].station, 90000u);
  EXPECT_TRUE(days[0].senders.empty());
  EXPECT_EQ(TopSenders(days, 2), (std::vector<std::string>{"JA2DEF", "JA1ABC"}));
}

TEST(TrafficTest, PrintoutShowsDaysSendersAndNoControlBytes) {
  const std::string text =
      TrafficText(LastDays(Sample(), kToday, 3), {.perSender = 65536, .station = 0});
  EXPECT_EQ(text,
            "Bytes sent by the File server a day, the last 3 days (shares: 65536 bytes a "
            "sender, no limit the station)\n"
            "2027-01-02  station      90000\n"
            "            JA2DEF       90000\n"
            "2027-01-03  station          0\n"
            "2027-01-04  station     100000\n"
            "            JA1ABC       60000\n"
            "            JA2DEF       30000\n"
            "            J\\x1B[2J       10000\n");
}

struct Decoded {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  Rgb At(int x, int y) const {
    const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
  }
};

Decoded ReadPng(const std::string& png) {
  Decoded out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return out;
  image.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) return {};
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  return out;
}

// The rows of column `x` that show `colour`.
int RowsOf(const Decoded& image, int x, const Rgb& colour) {
  int rows = 0;
  for (int y = 0; y < image.height; ++y) rows += image.At(x, y) == colour;
  return rows;
}

TEST(TrafficChartTest, BarsStackedAndShareLineReadBackFromThePng) {
  using L = ChartLayout;
  const Shares shares{.perSender = 65536, .station = 200000};
  const std::vector<TrafficDay> days = LastDays(Sample(), kToday);
  const TrafficChart chart = DrawTraffic(days, shares);
  const std::string png = ChartAsPng(chart);
  ASSERT_FALSE(png.empty());
  ASSERT_EQ(png.substr(1, 3), "PNG");
  const Decoded image = ReadPng(png);
  ASSERT_EQ(image.width, L::BarLeft(31) - L::kBarGap + L::kMargin);
  ASSERT_EQ(image.height, L::Baseline() + 1 + L::kMargin);
  EXPECT_EQ(image.rgb, chart.rgb);

  // The plot's height is the station's share (larger than every day).
  EXPECT_EQ(chart.scale, 200000u);
  ASSERT_EQ(chart.stacked,
            (std::vector<std::string>{"JA2DEF", "JA1ABC", std::string("J\x1b[2J", 5)}));
  const int today = L::BarLeft(30) + L::kBarWidth / 2;
  // Today: JA2DEF (the top sender, blue) 30000 at the bottom, JA1ABC
  // (orange) 60000 on it, the third 10000 (green): 30, 60 and 10 rows of 200
  // (the share line crosses no bar part here, at 200000).
  EXPECT_EQ(RowsOf(image, today, L::kSenderColours[0]), 30);
  EXPECT_EQ(RowsOf(image, today, L::kSenderColours[1]), 60);
  EXPECT_EQ(RowsOf(image, today, L::kSenderColours[2]), 10);
  EXPECT_EQ(image.At(today, L::Baseline() - 1), L::kSenderColours[0]);
  EXPECT_EQ(image.At(today, L::Baseline() - 31), L::kSenderColours[1]);
  EXPECT_EQ(image.At(today, L::Baseline() - 101), L::kBackground);
  // Two days ago JA2DEF's 90000 alone; yesterday no bar.
  EXPECT_EQ(RowsOf(image, L::BarLeft(28), L::kSenderColours[0]), 90);
  EXPECT_EQ(RowsOf(image, L::BarLeft(29) + 3, L::kBackground), image.height - 2);
  // The share line across the whole width, at 200000 bytes.
  const int shareRow = L::Baseline() - L::kPlotHeight;
  for (int x = 0; x < image.width; ++x) {
    ASSERT_EQ(image.At(x, shareRow), L::kShareLine) << x;
    ASSERT_EQ(image.At(x, L::Baseline()), L::kBaseline) << x;
  }
}

TEST(TrafficChartTest, OthersAreGreyAndNoShareNoLine) {
  using L = ChartLayout;
  std::vector<LedgerSlot> slots;
  for (int i = 0; i < 7; ++i) {
    slots.push_back({.day = kToday,
                     .callsign = "S" + std::to_string(i),
                     .bytes = static_cast<std::uint64_t>(1000 * (7 - i))});
  }
  const std::vector<TrafficDay> days = LastDays(BuildLedgerTable(slots), kToday);
  const TrafficChart chart = DrawTraffic(days, {.perSender = 0, .station = 0});
  const Decoded image = ReadPng(ChartAsPng(chart));
  ASSERT_GT(image.width, 0);
  // 28000 bytes fill the plot; S5 and S6 (2000 and 1000) are the others'.
  EXPECT_EQ(chart.scale, 28000u);
  const int today = L::BarLeft(30);
  EXPECT_EQ(RowsOf(image, today, L::kOthers), BarPixels(28000, 28000) - BarPixels(25000, 28000));
  EXPECT_EQ(RowsOf(image, today, L::kShareLine), 0);
  EXPECT_EQ(image.At(today, L::Baseline() - L::kPlotHeight), L::kOthers);  // the bar's top
}

}  // namespace

}  // namespace krv
