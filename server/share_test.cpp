// The day's shares in the File server: what a spool file or a held file
// becomes given the ledger, what the sender is told, and what the ledger
// holds after the message's commit; the day is moved by the test's clock.
#include "server/share.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "ledger/ledger_day.h"
#include "ledger/ledger_file.h"
#include "ledger/ledger_format.h"
#include "ledger/ledger_table.h"
#include "platform/clock.h"
#include "platform/run_end.h"
#include "server/distribution_commands.h"
#include "server/info_commands.h"
#include "server/invoice.h"
#include "server/limits.h"
#include "server/maintenance_commands.h"
#include "server/run_journal.h"
#include "testkit/scratch.h"
#include "testkit/server_context.h"
#include "testkit/text.h"

namespace krv {

namespace {

namespace fs = std::filesystem;
using testkit::CrLf;
using testkit::ReadFile;
using testkit::WriteFile;

platform::LocalTime g_now{
    .year = 2027, .month = 1, .day = 4, .hour = 23, .minute = 59, .second = 59};
platform::LocalTime TestClock() {
  return g_now;
}
const std::uint32_t kDay1 = DayNumber(2027, 1, 4);
const std::uint32_t kDay2 = DayNumber(2027, 1, 5);

void MoveToNextDay() {
  g_now = {.year = 2027, .month = 1, .day = 5, .hour = 0, .minute = 0, .second = 1};
}

class ShareTest : public testkit::ScratchDirTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ScratchDirTest::SetUp());
    g_now = {.year = 2027, .month = 1, .day = 4, .hour = 23, .minute = 59, .second = 59};
    platform::SetClockSourceForTest(TestClock);
    for (const char* d : {"out", "hold", "spool"}) fs::create_directory(d);
    ctx_->config.outputDir.value = "out/";
    ctx_->config.holdDir.value = "hold/";
    ctx_->config.spoolDir.value = "spool/";
    ctx_->config.consoleEnabled = false;
    ctx_->command.currentCommand = "D";  // FILE.SV's appendix is the file
    for (int i = 0; i < kReplyTextCount; ++i) {
      ctx_->config.replyTexts[i].value = "E" + std::to_string(i);
    }
    ctx_->config.replyText(Outcome::kFileMailed).value = "E3 $i #$N";
    WriteFile("INVOICE.SV", "$C\r\n");
    WriteFile("FILE.SV", "#FILE $i\r\n$C\r\n");
  }
  void TearDown() override {
    platform::SetClockSourceForTest(nullptr);
    ScratchDirTest::TearDown();
  }

  void Sender(const std::string& call, bool invoiceOn) {
    ctx_->message.header.fromCall = call;
    ctx_->message.header.msgFrom = call + "@JA1XYZ";
    ctx_->message.user.invoiceOn = invoiceOn;
    StartMessageShare(ctx_->config, ctx_->message, ctx_->files);
    on_->invoice.Line("D:");  // the echo of the command opens the invoice first
  }
  // The end of the message, as the File server ends it, and its commit.
  void EndMessage() {
    AddShareLine(ctx_->message, on_->invoice);
    if (on_->invoice.IsOpen()) on_->invoice.Close();
    testkit::CommitStaged(ctx_->files);
  }
  void Limits(const std::string& sender, const std::string& station) {
    WriteFile("LIMITS.SV",
              CrLf({"BYTES_PER_SENDER_A_DAY " + sender, "BYTES_PER_STATION_A_DAY " + station}));
    ReadStationLimits(ctx_->config);
  }
  static void Ledger(const std::vector<LedgerSlot>& slots) {
    std::string bytes = EncodeLedgerHeader();
    for (const LedgerSlot& slot : slots) bytes += EncodeLedgerSlot(slot);
    WriteFile(kLedgerName, bytes);
  }
  static LedgerTable LedgerOnDisk() {
    const LedgerRead read = ReadLedgerFile();
    EXPECT_TRUE(read.Usable()) << LedgerReadProblem(read);
    return BuildLedgerTable(read.decoded.slots);
  }
  static std::string Invoice(const std::string& name) {
    const std::string text = ReadFile(name);
    return text.size() >= 5 ? text.substr(0, text.size() - 5) : "<" + text + ">";
  }

  std::unique_ptr<RunContext> ctx_ = std::make_unique<RunContext>();
  std::unique_ptr<testkit::CommandPartsOf> on_ = std::make_unique<testkit::CommandPartsOf>(*ctx_);
};

// One spool file of `size` bytes to JA1ABC, with the ledger of the day
// holding `sent` for it and `others` for JA2DEF.
TEST_F(ShareTest, SpoolFileUnderAtAndOverTheShares) {
  struct Case {
    const char* what;
    std::string sender, station;  // LIMITS.SV's values
    std::uint64_t sent, others, size;
    const char* place;      // "out", "hold" or "" (refused)
    std::uint64_t counted;  // JA1ABC's bytes today after the message
    testkit::Lines invoice;
  };
  const Case cases[] = {
      {"under the share",
       "100",
       "1000",
       10,
       0,
       40,
       "out",
       50,
       {"  E3 F.TXT #0", "", "  Today's share: 50 bytes sent, 50 left", ""}},
      {"exactly at the share",
       "100",
       "1000",
       60,
       0,
       40,
       "out",
       100,
       {"  E3 F.TXT #0", "", "  Today's share: 100 bytes sent, 0 left", ""}},
      {"one byte over",
       "100",
       "1000",
       61,
       0,
       40,
       "hold",
       61,
       {"  E3 F.TXT #1", "  F.TXT is held as number 1: over today's share",
        "  (61 bytes sent, 39 left today): S 1 from tomorrow on", "",
        "  Today's share: 61 bytes sent, 39 left", ""}},
      {"the station over, two senders",
       "100",
       "150",
       0,
       120,
       40,
       "hold",
       0,
       {"  E3 F.TXT #1", "  F.TXT is held as number 1: over today's share",
        "  (0 bytes sent, 30 left today): S 1 from tomorrow on", "",
        "  Today's share: 0 bytes sent, 30 left", ""}},
      {"larger than a day's share",
       "100",
       "1000",
       0,
       0,
       101,
       "",
       0,
       {"  F.TXT is not sent: larger than a day's share",
        "  (101 bytes; the share is 100 bytes a day)", "",
        "  Today's share: 0 bytes sent, 100 left", ""}},
      {"larger than the station's day",
       "0",
       "80",
       0,
       0,
       81,
       "",
       0,
       {"  F.TXT is not sent: larger than a day's share",
        "  (81 bytes; the share is 80 bytes a day)", "", "  Today's share: 0 bytes sent, 80 left",
        ""}},
      {"no limits",
       "0",
       "0",
       1000000,
       5000000,
       4000,
       "out",
       1004000,
       {"  E3 F.TXT #0", "", "  Today's share: 1004000 bytes sent, no limit left", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::ScratchDir dir;
    const testkit::ScopedCwd cwd(dir.path());
    for (const char* d : {"out", "hold", "spool"}) fs::create_directory(d);
    WriteFile("INVOICE.SV", "$C\r\n");
    WriteFile("FILE.SV", "#FILE $i\r\n$C\r\n");
    const ServerConfig config = ctx_->config;
    ctx_ = std::make_unique<RunContext>();
    on_ = std::make_unique<testkit::CommandPartsOf>(*ctx_);
    ctx_->config = config;
    Limits(c.sender, c.station);
    Ledger({{.day = kDay1, .callsign = "JA1ABC", .bytes = c.sent},
            {.day = kDay1, .callsign = "JA2DEF", .bytes = c.others}});
    Sender("JA1ABC", true);
    WriteFile("spool/F.TXT", std::string(c.size, 'x'));
    MailSpool(on_->parts);
    EndMessage();
    testkit::Lines invoice = {"D:"};
    invoice.insert(invoice.end(), c.invoice.begin(), c.invoice.end());
    EXPECT_EQ(Invoice("out/server.001"), CrLf(invoice));
    const std::string place = c.place;
    EXPECT_EQ(fs::exists("out/server.002"), place == "out");
    EXPECT_EQ(fs::exists("hold/JA1ABC.001"), place == "hold");
    EXPECT_TRUE(fs::is_empty("spool"));
    const LedgerTable ledger = LedgerOnDisk();
    EXPECT_EQ(SentBy(ledger, kDay1, "JA1ABC"), c.counted);
    EXPECT_EQ(SentBy(ledger, kDay1, "JA2DEF"), c.others);
  }
}

// A sender who keeps the invoice off still learns of a held file, and the
// register's setting stays off.
TEST_F(ShareTest, HeldFileIsToldWithTheInvoiceOff) {
  Limits("10", "0");
  Sender("JA1ABC", false);
  WriteFile("spool/F.TXT", std::string(8, 'x'));
  WriteFile("spool/G.TXT", std::string(8, 'y'));
  MailSpool(on_->parts);
  EXPECT_FALSE(ctx_->message.user.invoiceOn);
  EndMessage();
  EXPECT_EQ(ReadFile("out/server.001"), "#FILE F.TXT\r\nxxxxxxxx\r\n/EX\r\n");
  EXPECT_EQ(Invoice("out/server.002"), CrLf({"  G.TXT is held as number 1: over today's share",
                                             "  (8 bytes sent, 2 left today): S 1 from tomorrow on",
                                             "  Today's share: 8 bytes sent, 2 left", ""}));
  EXPECT_TRUE(fs::exists("hold/JA1ABC.001"));
}

// Two messages on either side of midnight: the second one's day starts
// from nothing, and the ledger keeps both days.
TEST_F(ShareTest, TheDayChangesBetweenTwoMessages) {
  Limits("100", "0");
  Sender("JA1ABC", true);
  WriteFile("spool/A.TXT", std::string(90, 'a'));
  MailSpool(on_->parts);
  EndMessage();
  MoveToNextDay();
  Sender("JA1ABC", true);
  EXPECT_EQ(ctx_->message.share.sentToday, 0u);
  WriteFile("spool/B.TXT", std::string(90, 'b'));
  MailSpool(on_->parts);
  EndMessage();
  EXPECT_TRUE(fs::exists("out/server.002"));
  EXPECT_TRUE(fs::exists("out/server.004"));  // the second file is sent, not held
  EXPECT_TRUE(fs::is_empty("hold"));
  const LedgerTable ledger = LedgerOnDisk();
  EXPECT_EQ(SentBy(ledger, kDay1, "JA1ABC"), 90u);
  EXPECT_EQ(SentBy(ledger, kDay2, "JA1ABC"), 90u);
}

// Held over the share on one day, S waits the same day and sends it the
// next, counted on the day it is sent; a held file larger than a day's
// share stays where it is.
TEST_F(ShareTest, SendHeldTheNextDay) {
  Limits("100", "0");
  Sender("JA1ABC", true);
  WriteFile("spool/A.TXT", std::string(70, 'a'));
  WriteFile("spool/B.TXT", std::string(70, 'b'));
  MailSpool(on_->parts);  // A sent, B held as number 1
  EndMessage();
  ASSERT_TRUE(fs::exists("hold/JA1ABC.001"));
  const std::uint64_t heldSize = fs::file_size("hold/JA1ABC.001");

  Sender("JA1ABC", true);
  SendHeldCommand(on_->parts, "1", "");
  EndMessage();
  EXPECT_TRUE(fs::exists("hold/JA1ABC.001"));
  EXPECT_EQ(Invoice("out/server.003"),
            CrLf({"D:", "  Held file 1 waits: over today's share",
                  "  (70 bytes sent, 30 left today): S 1 from tomorrow on", "",
                  "  Today's share: 70 bytes sent, 30 left", ""}));

  MoveToNextDay();
  WriteFile("hold/JA1ABC.002", std::string(101, 'z'));
  Sender("JA1ABC", true);
  SendHeldCommand(on_->parts, "1", "2");
  EndMessage();
  EXPECT_FALSE(fs::exists("hold/JA1ABC.001"));
  EXPECT_TRUE(fs::exists("hold/JA1ABC.002"));
  EXPECT_EQ(ReadFile("out/server.005"), "#FILE B.TXT\r\n" + std::string(70, 'b') + "\r\n/EX\r\n");
  EXPECT_EQ(Invoice("out/server.004"),
            CrLf({"D:", "  E6", "  Held file 2 cannot be sent: larger than a day's share",
                  "  (101 bytes; the share is 100 bytes a day)", "",
                  "  Today's share: " + std::to_string(heldSize) + " bytes sent, " +
                      std::to_string(100 - heldSize) + " left",
                  ""}));
  const LedgerTable ledger = LedgerOnDisk();
  EXPECT_EQ(SentBy(ledger, kDay1, "JA1ABC"), 70u);
  EXPECT_EQ(SentBy(ledger, kDay2, "JA1ABC"), heldSize);
}

// A listing counts by its size; with nothing left of the day's share none
// is made, and the sender is told.
TEST_F(ShareTest, ListingCountsAndWaitsOnceTheShareIsUsed) {
  Limits("100", "0");
  WriteFile("LIST.SV", "#LIST\r\n$C\r\n");
  ctx_->config.directoryList = {DirectoryEntry{
      .letter = 'A', .path = "files/", .description = "Files", .line = 0, .asRead = ""}};
  ctx_->command.distributionAllowed = true;
  Sender("JA1ABC", true);
  WriteFile("spool/A.TXT", std::string(70, 'a'));
  MailSpool(on_->parts);
  // With 30 bytes left the listing is made, and takes the day past the
  // share (its size is known only once it is written); the next waits.
  ListCommand(on_->parts, "W", "");
  const std::uint64_t listing = ctx_->command.replyBytes;
  ListCommand(on_->parts, "W", "");
  EndMessage();
  EXPECT_EQ(fs::file_size("out/server.003"), listing);
  EXPECT_FALSE(fs::exists("out/server.004"));
  EXPECT_EQ(SentBy(LedgerOnDisk(), kDay1, "JA1ABC"), 70 + listing);
  const std::string invoice = Invoice("out/server.001");
  EXPECT_NE(invoice.find("  E0\r\n\r\n  No listing: today's share is used (" +
                         std::to_string(70 + listing) + " bytes sent); ask again tomorrow\r\n"),
            std::string::npos)
      << invoice;
}

// The run sees its own counts before they are committed: two messages of
// one group share the day, and the second is held.
TEST_F(ShareTest, CountsOfTheGroupAreSeenBeforeTheCommit) {
  Limits("100", "0");
  Sender("JA1ABC", true);
  WriteFile("spool/A.TXT", std::string(60, 'a'));
  MailSpool(on_->parts);
  RunJournal::Of(ctx_->files).CompleteMessage(0, {});
  EXPECT_FALSE(fs::exists(kLedgerName));  // staged, not yet written
  Sender("JA1ABC", true);
  EXPECT_EQ(ctx_->message.share.sentToday, 60u);
  WriteFile("spool/B.TXT", std::string(60, 'b'));
  MailSpool(on_->parts);
  EndMessage();
  EXPECT_TRUE(fs::exists("hold/JA1ABC.001"));
  EXPECT_EQ(SentBy(LedgerOnDisk(), kDay1, "JA1ABC"), 60u);
}

// A ledger that does not check, or one that is a link, ends the run naming
// it; so does a limits value that is no count.
TEST_F(ShareTest, DamagedLedgerOrLimitsEndTheRun) {
  std::string bytes =
      EncodeLedgerHeader() + EncodeLedgerSlot({.day = kDay1, .callsign = "A", .bytes = 1});
  bytes[20] ^= 1;
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* cause;
  };
  const Case cases[] = {
      {"a damaged slot", [&] { WriteFile(kLedgerName, bytes); },
       "slot 0 \\(at byte 16\\) does not check"},
      {"a link",
       [] {
         WriteFile("elsewhere", EncodeLedgerHeader());
         fs::create_symlink("elsewhere", kLedgerName);
       },
       "is a symbolic link"},
      {"a bad limit", [] { WriteFile("LIMITS.SV", "BYTES_PER_SENDER_A_DAY 64k\r\n"); },
       "LIMITS.SV:1: BYTES_PER_SENDER_A_DAY \"64k\" is not a whole number"},
  };
  for (const Case& c : cases) {
    testkit::ScratchDir dir;
    const testkit::ScopedCwd cwd(dir.path());
    c.make();
    RunContext ctx;
    const auto start = [&ctx] {
      ReadStationLimits(ctx.config);
      StartMessageShare(ctx.config, ctx.message, ctx.files);
    };
    const auto tellCause = [](int) {
      std::fprintf(stderr, "%s\n", platform::EndCauseText(platform::LastEndCause()).c_str());
    };
    EXPECT_EXIT(
        {
          platform::InstallExitHandler(tellCause);
          start();
        },
        ::testing::ExitedWithCode(2), c.cause)
        << c.what;
  }
}

}  // namespace

}  // namespace krv
