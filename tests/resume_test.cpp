// A run that ends early resumes where it ended: after a handled failure
// and the operator's fix, the next run answers the message that failed and
// those after it, and none before it again; a "!" command line that had
// begun when a run ended is never run again, and the resumed run says so.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testkit/run.h"

namespace krv {

namespace {

namespace fs = std::filesystem;
using testkit::Message;

const std::string kNotRunAgain = "Not run again: it had begun when an earlier run ended";

std::map<std::string, int> Replies(const testkit::Station& s) {
  std::map<std::string, int> contents;
  for (const std::string& name : testkit::ListDir(s.dir / "out")) ++contents[s.Read("out/" + name)];
  return contents;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// Twenty File server requests of ten users; the eighth message (from
// JA8AB) asks for a file through PROCESS.BAT. The first one guesses the
// password wrongly, and the last one tries the right one: one guess per
// pass, also across the runs of a resumed pass.
void MakeStation(testkit::Station& s) {
  s.CopyExample("station");
  s.config.vacationInput = "vac.in";
  s.config.fileServerInput = "fs.in";
  s.config.log = "YES";
  s.config.directories = {"A files/text/ Text files"};
  s.WriteConfig();
  s.File("PROCESS.BAT", "cp \"$1\" spool/\n");
  fs::remove(s.dir / "USER.SV");
  std::vector<Message> messages;
  for (int i = 1; i <= 20; ++i) {
    Message m{.from = "JA" + std::to_string(i % 10) + "AB@JA1XYZ.#13.JPN.AS", .to = "KRV@JA1SRV"};
    m.subject = "Request " + std::to_string(i);
    m.body = {"H", "I"};
    if (i == 1) m.body = {"U guess.txt wrongpass", "text"};
    if (i == 8) m.body = {"DA README.TXT", "H"};
    if (i == 20) m.body = {"!  touch_guessed  " + s.config.password, "H"};
    messages.push_back(m);
  }
  s.MailFile("fs.in", messages);
}

TEST(Resume, AfterAHandledFailureEveryMessageIsAnsweredOnce) {
  testkit::Station whole;
  MakeStation(whole);
  ASSERT_EQ(whole.Run({"-N"}).exitCode, 0);
  const std::map<std::string, int> expected = Replies(whole);
  ASSERT_GT(expected.size(), 40u);

  struct Case {
    const char* what;
    std::function<void(testkit::Station&)> breakIt;  // before the first run
    std::map<std::string, std::string> env;          // of the first run
    std::function<void(testkit::Station&)> fix;
    int code;  // the first run's exit code
  };
  const Case cases[] = {
      // PROCESS.BAT of message 8 removes the template that message's H needs.
      {"template removed at message 8",
       [](testkit::Station& s) {
         s.File("PROCESS.BAT", "cp \"$1\" spool/\nmv HELP.SV HELP.OFF\n");
       },
       {},
       [](testkit::Station& s) {
         fs::rename(s.dir / "HELP.OFF", s.dir / "HELP.SV");
         s.File("PROCESS.BAT", "cp \"$1\" spool/\n");
       },
       2},
      {"COMSPEC broken at message 8",
       [](testkit::Station&) {},
       {{"COMSPEC", "/nonexistent/sh"}},
       [](testkit::Station&) {},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::Station s;
    MakeStation(s);
    c.breakIt(s);
    testkit::RunOptions broken;
    broken.env = c.env;
    const testkit::RunResult failed = s.Run({}, broken);
    ASSERT_EQ(failed.exitCode, c.code) << failed.err;
    ASSERT_TRUE(s.Has("STOP.SV"));
    // The stop marker holds the next run back until the operator has looked.
    EXPECT_EQ(s.Run({"-N"}).exitCode, 1);
    c.fix(s);
    fs::remove(s.dir / "STOP.SV");
    fs::remove(s.dir / "out/SYSOP.000");
    const testkit::RunResult resumed = s.Run();
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    // It begins at the message that failed.
    const std::size_t firstReply = resumed.out.find(" ---> ");
    ASSERT_NE(firstReply, std::string::npos) << resumed.out;
    const std::size_t lineStart = resumed.out.rfind('\n', firstReply) + 1;
    EXPECT_EQ(resumed.out.substr(lineStart, firstReply - lineStart),
              "INVOICE.SV:  JA8AB@JA1XYZ.#13.JPN.AS")
        << resumed.out;
    EXPECT_EQ(Replies(s), Replies(whole));
    EXPECT_EQ(s.Read("USER.SV"), whole.Read("USER.SV"));
    EXPECT_FALSE(s.Has("guessed")) << "a second password guess was compared";
    const std::string log = s.Read("LOG.SV");
    for (int i = 1; i <= 9; ++i) {
      const std::string from = "  From/To: JA" + std::to_string(i) + "AB@";
      EXPECT_EQ(Count(log, from), 2u) << from << "\n" << log;
    }
  }
}

TEST(Resume, ACommandLineThatHadBegunIsNotRunAgain) {
  testkit::Station s;
  MakeStation(s);
  // The second message runs a command that notes its start and takes its
  // time; the run is killed while it runs.
  s.File("cmd.sh", "echo ran >>ran.txt\nsleep 4\n");
  std::vector<Message> messages = {
      {.from = "JA1AB@JA1XYZ", .body = {"H"}},
      {.from = "JA2AB@JA1XYZ", .body = {"!  sh_cmd.sh  " + s.config.password, "H"}},
      {.from = "JA3AB@JA1XYZ", .body = {"H"}},
  };
  s.MailFile("fs.in", messages);
  testkit::RunOptions kill;
  kill.signal = SIGKILL;
  // Time enough to reach the command even on a loaded machine.
  kill.signalAfterMs = 2500;
  ASSERT_EQ(s.Run({"-N"}, kill).exitCode, 128 + SIGKILL);
  ASSERT_EQ(s.Read("ran.txt"), "ran\n");

  const testkit::RunResult resumed = s.Run({"-N"});
  ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
  EXPECT_EQ(s.Read("ran.txt"), "ran\n");
  std::string invoices;
  int helpReplies = 0;
  for (const std::string& name : testkit::ListDir(s.dir / "out")) {
    const std::string reply = s.Read("out/" + name);
    if (reply.find("(results)") != std::string::npos) invoices += reply;
    if (reply.find("(help)") != std::string::npos) ++helpReplies;
  }
  EXPECT_EQ(helpReplies, 3);
  EXPECT_EQ(Count(invoices, "  " + kNotRunAgain + "\r\n"), 1u) << invoices;
  EXPECT_EQ(Count(s.Read("LOG.SV"), "    " + kNotRunAgain + "\r\n"), 1u);
  EXPECT_EQ(Count(s.Read("LOG.SV"), "  From/To: JA1AB@"), 1u);
}

}  // namespace

}  // namespace krv
