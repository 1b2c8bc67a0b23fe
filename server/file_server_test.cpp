// Tests of the File server's pass and commands on a run context built
// directly, in a fresh current directory.
#include "server/file_server.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <utility>
#include <vector>

#include "register/register.h"
#include "server/distribution_commands.h"
#include "server/invoice.h"
#include "server/maintenance_commands.h"
#include "server/run_journal.h"
#include "server/sender.h"
#include "support/fixed_names.h"
#include "testkit/dir_fault.h"
#include "testkit/scratch.h"
#include "testkit/server_context.h"
#include "testkit/text.h"

namespace krv {

namespace {

using testkit::CrLf;
using testkit::ReadFile;
using testkit::ScratchDirTest;
using testkit::WriteFile;

namespace fs = std::filesystem;

std::string Message(const std::string& from, const std::vector<std::string>& body) {
  testkit::Message m;
  m.from = from;
  m.to = "FILESRV@JA1XYZ";
  m.subject = "";
  m.body = body;
  return testkit::Mail({m});
}

class FileServerTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ScratchDirTest::SetUp());
    for (const char* d : {"out", "hold", "spool"}) fs::create_directory(d);
    ctx_.config.outputDir.value = "out/";
    ctx_.config.holdDir.value = "hold/";
    ctx_.config.spoolDir.value = "spool/";
    ctx_.config.consoleEnabled = false;
    ctx_.config.defaultInvoice.value = true;
    ctx_.config.maxErrors.value = 100;
    for (int i = 0; i < kReplyTextCount; ++i)
      ctx_.config.replyTexts[i].value = "E" + std::to_string(i);
    WriteFile("INVOICE.SV", "$C\r\n");
    WriteFile("HELP.SV", "help\r\n");
  }

  // The result lines of an invoice: the lines between the empty head of
  // INVOICE.SV and "/EX".
  static std::string Results(const std::string& name) {
    const std::string text = ReadFile(name);
    const std::string end = "/EX\r\n";
    if (text.size() < end.size() || text.compare(text.size() - end.size(), end.size(), end) != 0) {
      return "<no invoice: " + text + ">";
    }
    return text.substr(0, text.size() - end.size());
  }
  void Run(const std::string& mail) {
    WriteFile("mail.in", mail);
    ASSERT_EQ(RunJournal::Of(ctx_.files).StartInput("mail.in", ctx_.files.resumePoint), 0);
    RunFileServer(ctx_, "mail.in");
    testkit::CommitStaged(ctx_.files);
  }
  // A register entry that is excluded but wants the invoice.
  static void WriteExcludedUser(const std::string& call, Int16 vacationCount,
                                Int16 fileServerCount) {
    UserValues values;
    values.vacationCount = vacationCount;
    values.fileServerCount = fileServerCount;
    values.firstDate = "950101";
    values.invoiceOn = true;
    values.excludedUser = true;
    WriteUser(call, values,
              RegisterSettings{.notServedMarker = kNotServedMarker, .defaultInvoice = true});
  }
  UserValues User(const std::string& call) {
    return ReadUser(call, ServerRegisterSettings(ctx_.config));
  }

  RunContext ctx_;
  testkit::CommandPartsOf on_{ctx_};
};

TEST(InDistributionAreaTest, AreaMustBeTheEndOfTheBbs) {
  std::vector<AreaEntry> areas;
  EXPECT_TRUE(InDistributionArea(areas, ""));  // no areas: everyone
  EXPECT_TRUE(InDistributionArea(areas, "ANY.BBS"));
  areas = {AreaEntry{.area = "#13.JPN.AS"}, AreaEntry{.area = "JA9ZZZ"}};
  struct Case {
    const char* bbs;
    bool allowed;
  };
  const Case cases[] = {
      {"JA1XYZ.#13.JPN.AS", true},
      {"#13.JPN.AS", true},
      {"JA9ZZZ", true},
      {"AS", false},  // only the tail of an area
      {"JPN.AS", false},
      {"", false},
      {"JA1XYZ.#13.JPN.ASX", false},
      {"ja1xyz.#13.jpn.as", false},
  };
  for (const Case& c : cases) EXPECT_EQ(InDistributionArea(areas, c.bbs), c.allowed) << c.bbs;
}

TEST_F(FileServerTest, EchoMasksPasswordAndSkipsHyphenAndColonLines) {
  ASSERT_NO_FATAL_FAILURE(testkit::AttachEmptyLog(ctx_.files));
  ctx_.config.logEnabled.value = true;
  ctx_.config.adminPassword.value = "other";
  // Everything after the second word is masked: a code may be typed in
  // two groups. A refused U's lines are dropped, H among them.
  Run(Message("JA1ABC@JA1XYZ", {"X", "   ", "", "!  cmd   secret  tail ", "DA my-file.txt",
                                "WA c:x", "u f.txt pw", "H"}));
  EXPECT_EQ(Results("out/server.001"), CrLf({"X:", "  E7", "", "!  cmd   ******** :", "  E7", "",
                                             "u f.txt ********:", "  E7", ""}));
  const std::string log = ReadFile("LOG.SV");
  EXPECT_NE(log.find("  From/To: JA1ABC@JA1XYZ\r\n"), std::string::npos);
  EXPECT_NE(log.find("    [u f.txt ********]\r\n"), std::string::npos);
  EXPECT_NE(log.find("    [!  cmd   ******** ]\r\n"), std::string::npos);
  EXPECT_EQ(log.find("secret"), std::string::npos);
  EXPECT_EQ(log.find("tail"), std::string::npos);
  EXPECT_EQ(log.find("my-file"), std::string::npos);
  EXPECT_EQ(ctx_.command.currentCommand, "!");  // set even when the password is wrong
  EXPECT_EQ(User("JA1ABC").fileServerCount, 1);
}

TEST_F(FileServerTest, LastLineOfInputIsNeverCarriedOut) {
  Run(CrLf({"From: JA1ABC@JA1XYZ", "X-msgtype: P", "", "X", "Y"}));
  EXPECT_EQ(Results("out/server.001"), CrLf({"X:", "  E7", ""}));
  EXPECT_EQ(User("JA1ABC").fileServerCount, 1);
}

TEST_F(FileServerTest, EmptyLineAfterLastMessageIsNoMessage) {
  Run(Message("JA1ABC@JA1XYZ", {"X"}) + "\r\n");
  EXPECT_EQ(User("JA1ABC").fileServerCount, 1);  // not counted twice
  EXPECT_EQ(ctx_.files.repliesMade, 1);
}

TEST_F(FileServerTest, BulletinLeavesRegisterAlone) {
  Run(CrLf({"From: JA1ABC@JA1XYZ", "X-msgtype: B", "", "X", "/EX"}));
  EXPECT_FALSE(fs::exists("USER.SV") && fs::file_size("USER.SV") > 0);
  EXPECT_TRUE(fs::is_empty("out"));
  EXPECT_EQ(ctx_.files.repliesMade, 0);
}

TEST_F(FileServerTest, ErrorLimitHoldsOverThePass) {
  ctx_.config.maxErrors.value = 2;
  WriteExcludedUser("JA3GHI", 0, 6);
  Run(Message("JA1ABC@JA1XYZ", {"X", "Y", "Z"}) + Message("JA2DEF@JA1XYZ", {"H"}) +
      Message("JA3GHI@JA1XYZ", {"H"}));
  EXPECT_EQ(Results("out/server.001"), CrLf({"X:", "  E7", "", "Y:", "  E7", "", "", "E8"}));
  // The second message carries out nothing (no help reply), but is counted.
  EXPECT_EQ(Results("out/server.002"), CrLf({"", "E8"}));
  // An excluded sender with the invoice on gets the error-limit lines too.
  EXPECT_EQ(Results("out/server.003"), CrLf({"", "E8"}));
  EXPECT_FALSE(fs::exists("out/server.004"));
  EXPECT_EQ(User("JA1ABC").fileServerCount, 1);
  EXPECT_EQ(User("JA2DEF").fileServerCount, 1);
  EXPECT_EQ(User("JA3GHI").fileServerCount, 7);
}

TEST_F(FileServerTest, AcceptedUploadEndsTheMessageCommands) {
  ctx_.config.adminPassword.value = "s3cret";
  Run(Message("JA1ABC@JA1XYZ", {"U up.txt s3cret", "line one", "X", "line-3: kept"}) +
      Message("JA2DEF@JA1XYZ", {"X"}));
  EXPECT_EQ(ReadFile("up.txt"), CrLf({"line one", "X", "line-3: kept"}));
  EXPECT_EQ(Results("out/server.001"), CrLf({"U up.txt ********:", "  Done...", ""}));
  EXPECT_EQ(Results("out/server.002"), CrLf({"X:", "  E7", ""}));
}

TEST_F(FileServerTest, ExcludedSenderIsSkippedButCounted) {
  WriteExcludedUser("JA1ABC", 3, 4);
  ASSERT_NO_FATAL_FAILURE(testkit::AttachEmptyLog(ctx_.files));
  ctx_.config.logEnabled.value = true;
  Run(Message("JA1ABC@JA1XYZ", {"H", "X"}));
  EXPECT_TRUE(fs::is_empty("out"));
  EXPECT_EQ(ReadFile("LOG.SV"), CrLf({"  From/To: JA1ABC@JA1XYZ", "    Except User"}));
  const UserValues user = User("JA1ABC");
  EXPECT_EQ(user.fileServerCount, 5);
  EXPECT_EQ(user.vacationCount, 3);
  EXPECT_TRUE(user.excludedUser);
}

TEST_F(FileServerTest, SendHeldRanges) {
  ctx_.message.header.fromCall = "JA1ABC";
  ctx_.message.user.invoiceOn = true;
  WriteFile("hold/JA1ABC.001", "one\r\n");
  WriteFile("hold/JA1ABC.003", std::string("three\0\x1a\xff", 8));
  // Not a range: a reversed one, none at all, words that are no numbers.
  const std::pair<const char*, const char*> refused[] = {
      {"3", "1"}, {"", ""}, {"X", ""}, {"1", "Y"}};
  for (const auto& [first, last] : refused) SendHeldCommand(on_.parts, first, last);
  SendHeldCommand(on_.parts, "1", "3");
  on_.invoice.Close();
  testkit::CommitStaged(ctx_.files);
  EXPECT_EQ(Results("out/server.001"),
            CrLf({"  E7", "", "  E7", "", "  E7", "", "  E7", "", "  E6", "  E5", "  E6", ""}));
  EXPECT_EQ(ReadFile("out/server.002"), "one\r\n");
  EXPECT_EQ(ReadFile("out/server.003"), std::string("three\0\x1a\xff", 8));
  EXPECT_FALSE(fs::exists("hold/JA1ABC.001"));
  EXPECT_FALSE(fs::exists("hold/JA1ABC.003"));
  EXPECT_EQ(ctx_.command.heldNumber, 3);
}

TEST_F(FileServerTest, SendHeldRangeEndingAtLargestNumberEnds) {
  ctx_.message.header.fromCall = "JA1ABC";
  SendHeldCommand(on_.parts, "32767", "");
  EXPECT_EQ(ctx_.command.heldNumber, 32767);
  EXPECT_TRUE(fs::is_empty("out"));
}

TEST_F(FileServerTest, SpoolFileNotHeldIsNotReportedAsHeld) {
  ctx_.config.holdFiles.value = true;
  ctx_.message.user.invoiceOn = true;
  WriteFile("FILE.SV", "$C\r\n");
  WriteFile("spool/A.TXT", "a\r\n");
  WriteFile("spool/B.TXT", "b\r\n");
  ctx_.message.header.fromCall = "JA1ABC";
  MailSpool(on_.parts);
  WriteFile("spool/C.TXT", "c\r\n");
  ctx_.message.header.fromCall = "JA\\1";  // names no held file
  MailSpool(on_.parts);
  on_.invoice.Close();
  testkit::CommitStaged(ctx_.files);
  EXPECT_EQ(Results("out/server.001"), CrLf({"  E3", "  E3", "", "  E5", ""}));
  EXPECT_TRUE(fs::exists("hold/JA1ABC.002"));
  EXPECT_TRUE(fs::is_empty("spool"));  // never left for the next sender
}

TEST_F(FileServerTest, InvoiceSwitchLetters) {
  ctx_.message.user.invoiceOn = false;
  InvoiceSwitchCommand(ctx_.message, on_.invoice, "rx");  // nothing at all
  EXPECT_FALSE(ctx_.message.user.invoiceOn);
  InvoiceSwitchCommand(ctx_.message, on_.invoice, "RN");  // already off: nothing written
  EXPECT_FALSE(on_.invoice.IsOpen());
  EXPECT_TRUE(fs::is_empty("out"));
  InvoiceSwitchCommand(ctx_.message, on_.invoice, "ry");
  EXPECT_TRUE(ctx_.message.user.invoiceOn);
  InvoiceSwitchCommand(ctx_.message, on_.invoice, "R");
  InvoiceSwitchCommand(ctx_.message, on_.invoice, "RN");
  EXPECT_FALSE(ctx_.message.user.invoiceOn);
  EXPECT_FALSE(on_.invoice.IsOpen());
  testkit::CommitStaged(ctx_.files);
  EXPECT_EQ(Results("out/server.001"), CrLf({"ry", "  E9", "", "  E7", "", "  E10", ""}));
}

// Within one run the templates are read once; a file written by U or by a
// "!" command, under any spelling of its name, is what the next reply reads.
TEST_F(FileServerTest, TemplateWrittenInTheRunIsReadByTheNextReply) {
  const testkit::ScopedEnv shell("COMSPEC", "/bin/sh");
  ctx_.config.adminPassword.value = "s3cret";
  WriteFile("INVOICE.SV", "old $t\r\n$C\r\n");
  WriteFile("H3.TXT", "third help $t\r\n");
  Run(Message("JA1ABC@JA1XYZ", {"H"}) +
      Message("JA2DEF@JA1XYZ", {"U ./HELP.SV s3cret", "new help $t"}) +
      Message("JA3GHI@JA1XYZ", {"U INVOICE.SV s3cret", "new $t", "$C"}) +
      Message("JA4JKL@JA1XYZ", {"H"}) + Message("JA5MNO@JA1XYZ", {"!  cp_H3.TXT_HELP.SV  s3cret"}) +
      Message("JA6PQR@JA1XYZ", {"H"}));
  // Each H opens its invoice, then makes its help reply; U and "!" make an
  // invoice.
  EXPECT_EQ(ReadFile("out/server.001"), CrLf({"old JA1ABC", "H:", "  E0", "", "/EX"}));
  EXPECT_EQ(ReadFile("out/server.002"), "help\r\n/EX\r\n");
  EXPECT_EQ(ReadFile("out/server.005"), CrLf({"new JA4JKL", "H:", "  E0", "", "/EX"}));
  EXPECT_EQ(ReadFile("out/server.006"), "new help JA4JKL\r\n/EX\r\n");
  EXPECT_EQ(ReadFile("out/server.009"), "third help JA6PQR\r\n/EX\r\n");
}

TEST_F(FileServerTest, TemplateRemovedInTheRunFailsItsNextUse) {
  const testkit::ScopedEnv shell("COMSPEC", "/bin/sh");
  ctx_.config.adminPassword.value = "s3cret";
  EXPECT_EXIT(
      Run(Message("JA1ABC@JA1XYZ", {"H"}) + Message("JA2DEF@JA1XYZ", {"!  rm_HELP.SV  s3cret"}) +
          Message("JA3GHI@JA1XYZ", {"H"})),
      ::testing::ExitedWithCode(ENOENT), "");
}

// An input/output error while a file area is searched ends the run with
// EIO, as a failed read does: it is never read as a folder without files,
// which would answer "no file" (reply text 4) and end 0.
TEST_F(FileServerTest, AFileAreaThatCannotBeSearchedEndsTheRun) {
  fs::create_directories("files/a");
  WriteFile("files/a/README.TXT", "read me\r\n");
  DirectoryEntry area;
  area.letter = 'A';
  area.path = "files/a/";
  ctx_.config.directoryList.push_back(area);
  WriteFile("LIST.SV", "$C\r\n");
  const struct {
    const char* command;
    int openError;
    int readError;
  } cases[] = {{"DA README.TXT", EIO, 0}, {"DA README.TXT", 0, EIO}, {"WA", EIO, 0}, {"F", 0, EIO}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EXIT(
        {
          const testkit::DirectoryFault fault("files/a/", c.openError, c.readError);
          Run(Message("JA1ABC@JA1XYZ", {c.command}));
        },
        ::testing::ExitedWithCode(EIO), "");
  }
}

// U may write the register itself: the run's index of it is dropped, so
// the next search finds what the new file holds, not where the old one
// held a callsign.
TEST_F(FileServerTest, RegisterWrittenByUploadIsSearchedAnew) {
  ctx_.config.adminPassword.value = "s3cret";
  WriteExcludedUser("JA1ABC", 0, 0);
  // A record that U's text writer makes whole: its first 24 bytes as the
  // line, CR and LF as the last date's unused position and the attribute
  // byte (LF: bit 1, excluded).
  const std::string record = testkit::RegisterRecord("JA9ZZZ", 49, 0, "950101", "95010", 0);
  Run(Message("JA1ABC@JA1XYZ", {"X"}) +
      Message("JA2DEF@JA1XYZ", {"U USER.SV s3cret", record.substr(0, 24)}) +
      Message("JA1ABC@JA1XYZ", {"X"}));
  const std::string bytes = ReadFile("USER.SV");
  ASSERT_EQ(bytes.size(), 3 * kRecordSize);
  EXPECT_EQ(bytes.substr(0, kRecordSize), record.substr(0, 24) + "\r\n");
  EXPECT_EQ(User("JA2DEF").fileServerCount, 1);
  EXPECT_EQ(User("JA1ABC").fileServerCount, 1);
  EXPECT_FALSE(User("JA1ABC").excludedUser);
}

}  // namespace

}  // namespace krv
