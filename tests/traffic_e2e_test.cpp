// The channel's share through krv-server itself: a flood of requests from
// one callsign, what the sender is told, and what the operator sees with
// --traffic, --png, -L and --check.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ledger/ledger_day.h"
#include "ledger/ledger_format.h"
#include "testkit/run.h"

namespace krv {

namespace {

using testkit::CrLf;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct Station : testkit::Station {
  Station() {
    AddFileDirectory('A', "files/text/", "Text");
    config.replies[3] = "E3 $i #$N";
    TextFile("INVOICE.SV", {"#INVOICE $t", "$C", "#END"});
    TextFile("FILE.SV", {"#FILE $i", "$C"});
    TextFile("HELP.SV", {"#HELP"});
    File("PROCESS.BAT", "cp \"$1\" spool/\n");
    WriteConfig();
    for (int i = 0; i < 8; ++i)
      File("files/text/F" + std::to_string(i) + ".TXT", std::string(10000, 'a' + i));
    File("LIMITS.SV", CrLf({"BYTES_PER_SENDER_A_DAY 30000", "BYTES_PER_STATION_A_DAY 1000000"}));
  }
  // One message of JA1ABC; `daysLater` moves the clock of the run.
  testkit::RunResult Request(const std::vector<std::string>& body, int daysLater = 0) const {
    testkit::Message m;
    m.from = "JA1ABC@JA1XYZ";
    m.to = "FILESRV@JA1XYZ";
    m.body = body;
    File("fs.in", testkit::Mail({m}));
    testkit::RunOptions options;
    if (daysLater != 0) options.env["KRV_TEST_CLOCK_SHIFT"] = std::to_string(daysLater * 86400);
    return Run({"-N"}, options);
  }
};

TEST(TrafficE2e, AFloodSendsTheShareAndHoldsTheRest) {
  Station s;
  ASSERT_EQ(s.Request({"DA F*.TXT"}).exitCode, 0);
  // Three files of 10,000 bytes reach the share exactly; five wait.
  const std::string invoice = s.Read("out/server.001");
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(s.Has("out/server.00" + std::to_string(i + 2)));
  EXPECT_FALSE(s.Has("out/server.005"));
  for (int n = 1; n <= 5; ++n) {
    const std::string held = "F" + std::to_string(n + 2) + ".TXT";
    EXPECT_TRUE(s.Has("hold/JA1ABC.00" + std::to_string(n))) << n;
    EXPECT_TRUE(Has(invoice, "  " + held + " is held as number " + std::to_string(n) +
                                 ": over today's share\r\n  (30000 bytes sent, 0 left today): S " +
                                 std::to_string(n) + " from tomorrow on\r\n"))
        << invoice;
  }
  EXPECT_TRUE(Has(invoice, "  Today's share: 30000 bytes sent, 0 left\r\n\r\n#END\r\n"));
  EXPECT_TRUE(testkit::ListDir(s.dir / "spool").empty());

  // The same day S waits, and tells why.
  ASSERT_EQ(s.Request({"S 1"}).exitCode, 0);
  EXPECT_TRUE(s.Has("hold/JA1ABC.001"));
  EXPECT_TRUE(Has(s.Read("out/server.005"), "  Held file 1 waits: over today's share\r\n"));

  // What the operator sees: the day's bytes, on standard output for
  // --traffic, on standard error beside the listing for -L.
  const testkit::RunResult traffic = s.Run({"--traffic"});
  EXPECT_EQ(traffic.exitCode, 0) << traffic.err;
  EXPECT_TRUE(Has(traffic.out, "(shares: 30000 bytes a sender, 1000000 bytes the station)\n"));
  const std::string today = DayText(StationDay());
  EXPECT_TRUE(Has(traffic.out, today + "  station      30000\n            JA1ABC       30000\n"))
      << traffic.out;
  EXPECT_EQ(std::count(traffic.out.begin(), traffic.out.end(), '\n'), 1 + 31 + 1);

  const testkit::RunResult listing = s.Run({"-L"});
  EXPECT_EQ(listing.exitCode, 0);
  EXPECT_FALSE(Has(listing.out, "today"));  // the listing's own lines stay as they were
  EXPECT_EQ(listing.err, "    JA1ABC  today 30000 bytes sent, 0 left\n");

  const testkit::RunResult check = s.Run({"--check"});
  EXPECT_TRUE(Has(check.out, "LIMITS.SV:1: bytes sent to a sender a day (0: no limit): 30000\n"))
      << check.out;
  EXPECT_TRUE(Has(check.out, "LEDGER.SV: 1 slots; today 30000 bytes sent to 1 sender\n"))
      << check.out;
}

// The next day (the clock moved by the test build's hook) the share is
// whole again and S sends what waited, counted on that day.
TEST(TrafficE2e, HeldOverTheShareIsSentTheNextDay) {
  Station s;
  ASSERT_EQ(s.Request({"DA F*.TXT"}).exitCode, 0);
  ASSERT_TRUE(s.Has("hold/JA1ABC.005"));
  const std::size_t heldSize = s.Read("hold/JA1ABC.001").size();
  ASSERT_EQ(s.Request({"S 1 2"}, 1).exitCode, 0);
  EXPECT_FALSE(s.Has("hold/JA1ABC.001"));
  EXPECT_FALSE(s.Has("hold/JA1ABC.002"));
  const std::string invoice = s.Read("out/server.005");
  EXPECT_TRUE(Has(invoice, "  Today's share: " + std::to_string(2 * heldSize) + " bytes sent, " +
                               std::to_string(30000 - 2 * heldSize) + " left\r\n"))
      << invoice;
  // Each day's bytes under its own day.
  const testkit::RunResult traffic = s.Run({"--traffic"}, [] {
    testkit::RunOptions o;
    o.env["KRV_TEST_CLOCK_SHIFT"] = "86400";
    return o;
  }());
  EXPECT_TRUE(Has(traffic.out, DayText(StationDay()) + "  station      30000\n")) << traffic.out;
  EXPECT_TRUE(Has(traffic.out, DayText(StationDay() + 1) + "  station " +
                                   std::string(10 - std::to_string(2 * heldSize).size(), ' ') +
                                   std::to_string(2 * heldSize) + "\n"))
      << traffic.out;
}

TEST(TrafficE2e, ChartIsANewFileNeverAReplacedOne) {
  Station s;
  ASSERT_EQ(s.Request({"DA F0.TXT"}).exitCode, 0);
  const testkit::RunResult drawn = s.Run({"--traffic", "--png", "chart.png"});
  EXPECT_EQ(drawn.exitCode, 0) << drawn.err;
  const std::string png = s.Read("chart.png");
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_TRUE(
      Has(drawn.out, "Chart: chart.png (one bar a day, the oldest on the left; blue JA1ABC,"))
      << drawn.out;

  s.File("old.png", "the operator's own file");
  const testkit::RunResult refused = s.Run({"--traffic", "--png", "old.png"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(Has(refused.err, "old.png: File exists (the chart never replaces a file)"));
  EXPECT_EQ(s.Read("old.png"), "the operator's own file");
  EXPECT_TRUE(testkit::ListDir(s.dir.path()).size() > 0);
  for (const std::string& name : testkit::ListDir(s.dir.path())) EXPECT_NE(name[0], '.');

  EXPECT_EQ(s.Run({"--traffic", "--png"}).exitCode, 2);
  EXPECT_EQ(s.Run({"--traffic", "extra"}).exitCode, 2);
}

TEST(TrafficE2e, DamagedLedgerStopsTheFileServerAndTheCheckSaysSo) {
  Station s;
  std::string ledger = EncodeLedgerHeader() +
                       EncodeLedgerSlot({.day = StationDay(), .callsign = "JA1ABC", .bytes = 5});
  ledger[LedgerSlotOffset(0) + 17] ^= 1;
  s.File("LEDGER.SV", ledger);
  const testkit::RunResult run = s.Request({"DA F0.TXT"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(
      Has(s.Read("out/SYSOP.000"), "LEDGER.SV is damaged: slot 0 (at byte 16) does not check"))
      << s.Read("out/SYSOP.000");
  EXPECT_TRUE(s.Has("fs.in"));  // handled again once the operator has looked
  const testkit::RunResult check = s.Run({"--check"});
  EXPECT_EQ(check.exitCode, 2);
  EXPECT_TRUE(Has(check.out, "LEDGER.SV: error: is damaged: slot 0 (at byte 16) does not check"));
  EXPECT_EQ(s.Run({"--traffic"}).exitCode, 2);
}

}  // namespace

}  // namespace krv
