// Tests of the Vacation server: the outcome of each message, the console
// and log lines, and the register written only after a reply.
#include "server/vacation.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/console.h"
#include "register/register.h"
#include "server/kept_files.h"
#include "support/dates.h"
#include "support/fixed_names.h"
#include "testkit/scratch.h"
#include "testkit/server_context.h"
#include "testkit/text.h"

namespace krv {

namespace {

using testkit::Lines;
using testkit::ReadFile;
using testkit::ScratchDirTest;
using testkit::WriteFile;

namespace fs = std::filesystem;

// Runs the Vacation server on small mail files and checks what is left behind: console text, log,
// reply files in "out" and the sender's register record. A test builds its mail with Message and
// hands it to Run, which writes the input, runs the server, commits the staged files and returns
// the console text; the files are read only after that. The context belongs to the fixture, so
// several runs in one test share it. These settings are for the tests' own direct reads and writes
// of the register.
const RegisterSettings kSettings{.notServedMarker = kNotServedMarker, .defaultInvoice = false};

// One message as mail text. The server compares a single type character with 'P', so "Personal"
// passes as personal while "p" does not.
std::string Message(const std::string& from, const std::string& type, const Lines& body) {
  testkit::Message m;
  m.from = from;
  m.to = "VAC@JA1BBS";
  m.subject = "";
  m.type = type;
  m.body = body;
  return testkit::Mail({m});
}

// A fresh station in a temporary current directory.
class VacationTest : public ScratchDirTest {
 protected:
  // The base comes first because the paths below are relative to the scratch directory; if it
  // fails, the assertion returns before anything is written to the old one.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ScratchDirTest::SetUp());
    fs::create_directory("out");
    // Its second line puts the raised count, the limit and the body's line count into the reply,
    // so the reply text alone shows all three.
    WriteFile("VACATION.SV", "SP $t @ $h\r\nReply $c of $m, $L lines\r\n");
    ctx_.config.outputDir.value = "out/";
    ctx_.config.maxVacationMessages.value = 2;
    ctx_.config.logEnabled.value = true;
    ASSERT_NO_FATAL_FAILURE(testkit::AttachEmptyLog(ctx_.files));
  }
  void TearDown() override { ScratchDirTest::TearDown(); }
  // Runs the server on `mail`; the console output it printed.
  std::string Run(const std::string& mail) {
    WriteFile("VAC.IN", mail);
    testing::internal::CaptureStdout();
    RunVacationServer(ctx_, "VAC.IN");
    // The checks read replies, log and register from disk, so the staged files have to be
    // committed first.
    testkit::CommitStaged(ctx_.files);
    // Flushed before the capture ends, so that text still held by the console is part of the
    // result.
    platform::ConsoleFlush();
    return testing::internal::GetCapturedStdout();
  }
  std::string Log() { return ReadFile("LOG.SV"); }
  static int Replies() {
    // Counts every entry of "out", whatever its name.
    return static_cast<int>(std::distance(fs::directory_iterator("out"), fs::directory_iterator()));
  }

  RunContext ctx_;
};

TEST_F(VacationTest, MessagesThatGetNoReply) {
  struct Case {
    std::string mail, console;
  };
  // "K" is enough to mark a message, since a line that is only the beginning of the marker matches
  // too. The marker is tested before the type: a marked "B" message reports server mail. The
  // lower-case marker does not match, so that message is refused for its type instead.
  const Case cases[] = {
      {Message("A@X", "P", {"hi", "KRV-Server: v0.18a"}),
       "A@X ---> Not sent. (from KRV-Server mail.)\n"},
      {Message("A@X", "P", {"K"}), "A@X ---> Not sent. (from KRV-Server mail.)\n"},
      // A marked line marks the message, whatever lines follow it.
      {Message("A@X", "P", {"KRV-Server: x", "hi"}),
       "A@X ---> Not sent. (from KRV-Server mail.)\n"},
      {Message("A@X", "B", {"KRV-Server: x"}), "A@X ---> Not sent. (from KRV-Server mail.)\n"},
      {Message("A@X", "p", {"hi"}), "A@X ---> Not sent. (Not Personal message.)\n"},
      {Message("A@X", "B", {"krv-server: x"}), "A@X ---> Not sent. (Not Personal message.)\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.mail), c.console + "Vacation Server :     0 file(s) was created...\n")
        << c.mail;
  }
  // Checked once after all the cases: messages refused for marker or type never reach the sender
  // lookup, so they leave no reply, no register and no log line.
  EXPECT_EQ(Replies(), 0);
  EXPECT_FALSE(fs::exists("USER.SV"));
  EXPECT_EQ(Log(), "");
}

TEST_F(VacationTest, NewSenderIsAnsweredAndRegistered) {
  // The marker in a header line does not count: only body lines are tested.
  const std::string mail =
      "KRV-Server: header\r\n" + Message("JA1ABC@JA1XYZ.#13", "Personal", {"one", "two"});
  EXPECT_EQ(Run(mail),
            "VACATION.SV:  JA1ABC@JA1XYZ.#13 ---> out/server.001\n"
            "Vacation Server :     1 file(s) was created...\n");
  // The closing "/EX" is not in the template; the reply gets it in addition.
  EXPECT_EQ(ReadFile("out/server.001"),
            "SP JA1ABC @ JA1XYZ.#13\r\nReply 1 of 2, 2 lines\r\n/EX\r\n");
  const UserValues user = ReadUser("JA1ABC", kSettings);
  // Agrees with "Reply 1" above: the reply shows the stored 0 plus one, and then the register is
  // raised to 1.
  EXPECT_EQ(user.vacationCount, 1);
  EXPECT_EQ(user.firstDate, TodayText());
  EXPECT_EQ(user.lastDate, TodayText());
  EXPECT_EQ(Log(),
            "  Vacation: From/To: JA1ABC@JA1XYZ.#13\r\n"
            "      VACATION.SV -> out/server.001\r\n");
}

TEST_F(VacationTest, LimitIsPerUser) {
  // Three messages from A with one from B between them, against a limit of 2. A's third finds a
  // stored count of 2, and 2 < 2 is false; B's count starts on its own.
  const std::string mail = Message("A@X", "P", {}) + Message("B@Y", "P", {}) +
                           Message("A@X", "P", {}) + Message("A@X", "P", {});
  EXPECT_EQ(Run(mail),
            "VACATION.SV:  A@X ---> out/server.001\n"
            "VACATION.SV:  B@Y ---> out/server.002\n"
            "VACATION.SV:  A@X ---> out/server.003\n"
            "A@X ---> Not sent. (Over     2 times)\n"
            "Vacation Server :     3 file(s) was created...\n");
  // Reply numbers run on across users, so A's second reply is number 003.
  EXPECT_EQ(ReadFile("out/server.003"), "SP A @ X\r\nReply 2 of 2, 0 lines\r\n/EX\r\n");
  EXPECT_EQ(ReadUser("A", kSettings).vacationCount, 2);
  EXPECT_EQ(ReadUser("B", kSettings).vacationCount, 1);
}

TEST_F(VacationTest, LimitZeroAnswersNobody) {
  // Even a new sender's count of 0 is not below 0, so no record is made. The From/To line is still
  // logged, as it is written before the limit is tested.
  ctx_.config.maxVacationMessages.value = 0;
  EXPECT_EQ(Run(Message("A@X", "P", {"hi"})),
            "A@X ---> Not sent. (Over     0 times)\n"
            "Vacation Server :     0 file(s) was created...\n");
  EXPECT_FALSE(fs::exists("USER.SV"));
  EXPECT_EQ(Log(), "  Vacation: From/To: A@X\r\n");
}

TEST_F(VacationTest, ExcludedUserGetsNothing) {
  UserValues excluded;
  excluded.fileServerCount = 5;
  excluded.firstDate = "950101";
  excluded.excludedUser = true;
  // The register key is the call before the "@", here "A" for mail from "A@X".
  WriteUser("A", excluded, kSettings);
  // The whole file is compared afterwards, so an update of any field, even a date, would show.
  const std::string before = ReadFile("USER.SV");
  // An excluded user gets no "Not sent" line on the console; only the log tells of it.
  EXPECT_EQ(Run(Message("A@X", "P", {"hi"})), "Vacation Server :     0 file(s) was created...\n");
  EXPECT_EQ(ReadFile("USER.SV"), before);
  EXPECT_EQ(Replies(), 0);
  EXPECT_EQ(Log(), "  Vacation: From/To: A@X\r\n    Vacation: Except User\r\n");
}

TEST_F(VacationTest, WhatIsNoMessage) {
  ctx_.config.consoleEnabled = false;
  struct Case {
    std::string mail;
    int replies;
  };
  const Case cases[] = {
      {"", 0},
      {"\r\n", 0},
      {Message("A@X", "P", {}) + "\r\n", 1},
      // A body without "/EX" ends with the text and is answered.
      {"From: B@Y\r\nX-msgtype: P\r\n\r\nhello", 1},
  };
  for (const Case& c : cases) {
    // Without these removals, replies and sender counts of an earlier case would carry over into
    // the next.
    fs::remove_all("out");
    fs::create_directory("out");
    fs::remove("USER.SV");
    DropKeptFiles(ctx_.files);  // each case is a run of its own
    ctx_.files.replyNumbers = ReplyNumbers();
    Run(c.mail);
    EXPECT_EQ(Replies(), c.replies) << c.mail;
  }
  // The register is removed before each case, so this count comes from the last one alone.
  EXPECT_EQ(ReadUser("B", kSettings).vacationCount, 1);
}

TEST(VacationMarkerTest, ServerMarkerLines) {
  struct Case {
    std::string line;
    bool marked;
  };
  // The match works from either side: a non-empty line shorter than the marker has to be its
  // beginning, and a longer one has to start with all of it, the final space included. So "KRV" is
  // marked and "KRV-Server:x" is not. An empty line never is, or a blank line in a body would stop
  // the reply.
  const Case cases[] = {{"KRV-Server: v0.18a", true},
                        {"KRV-Server: ", true},
                        {"KRV", true},
                        {"KRV-Server:", true},
                        {"", false},
                        {"krv-server: x", false},
                        {" KRV-Server: x", false},
                        {"KRV-Server:x", false}};
  for (const Case& c : cases) EXPECT_EQ(IsServerMarkerLine(c.line), c.marked) << c.line;
}

}  // namespace

}  // namespace krv
