// A journal left by a run of the earlier record format is read: the run
// that resumes it answers the rest of the pass, once each, and keeps what
// the killed run made. A journal that names a file not the station's own
// is refused by the server and by qormedit, and nothing of it is made.
//
// The station of testdata/journal_v1 was left by that build killed in its
// File server pass (PROCESS.BAT ends the server at its second call): the
// Vacation pass and four requests are done, the fifth has begun.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "testkit/run.h"

namespace krv {

namespace {

namespace fs = std::filesystem;

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

void CopyStoredStation(const testkit::Station& s) {
  fs::copy(testkit::SourceDir() + "/tests/testdata/journal_v1", s.dir.path(),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

TEST(StoredJournal, ARunOfTheEarlierFormatIsResumed) {
  testkit::Station s;
  CopyStoredStation(s);
  const testkit::RunResult run = s.Run({"-N"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err.find("journal"), std::string::npos) << run.err;
  const std::string log = s.Read("LOG.SV");
  // Each of the eight requests once, the three vacation messages once.
  for (const char* call : {"JA1AB", "JA2AB", "JA3AB", "JA0AB"}) {
    EXPECT_EQ(Count(log, std::string("From/To: ") + call + "@"), 2u) << call << "\n" << log;
  }
  EXPECT_EQ(Count(log, "Vacation: From/To: "), 3u);
  EXPECT_EQ(Count(log, "[DA README.TXT]"), 1u);
  // The killed run's thirteen replies stay; the fifth request's invoice and
  // H, and three replies of each of the last three, follow them.
  const std::vector<std::string> out = testkit::ListDir(s.dir / "out");
  EXPECT_EQ(out.size(), 24u);
  EXPECT_TRUE(s.Has("out/server.024"));
  EXPECT_TRUE(s.Has("hold/JA2AB.001"));
  EXPECT_TRUE(s.Has("hold/JA1AB.001"));
  EXPECT_FALSE(s.Has("fileserv.in"));
  // The carried state of the fifth request's sender went on: its invoice
  // names the request as the uninterrupted pass would.
  EXPECT_NE(s.Read("out/server.014").find("JA1AB"), std::string::npos);
}

TEST(StoredJournal, QormeditReplaysItUnderTheLock) {
  testkit::Station s;
  CopyStoredStation(s);
  // D of a callsign not in the register opens the journal under the lock,
  // then ends with 1.
  testkit::RunOptions options;
  options.input = "D JA9XX\n";
  const testkit::RunResult edit = s.RunProgram(testkit::Program("qormedit"), {}, options);
  EXPECT_EQ(edit.exitCode, 1) << edit.err;
  EXPECT_EQ(edit.err.find("journal"), std::string::npos) << edit.err;
  const testkit::RunResult run = s.Run({"-N"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(testkit::ListDir(s.dir / "out").size(), 24u);
}

// Records that name files outside the station, each left as a killed
// run's last record. The victim folder lies beside the station; "lnk" in
// the station is a link to it.
TEST(StoredJournal, ARecordNamingAnythingButTheStationsFilesIsRefused) {
  testkit::ScratchDir victim;
  const std::string outside = victim.path() + "/";
  struct Case {
    const char* what;
    JournalEffects fx;
  };
  const auto rename = [](const std::string& final) {
    JournalEffects fx;
    const std::size_t slash = final.find_last_of('/');
    fx.renames = {{final.substr(0, slash + 1) + "." + final.substr(slash + 1), final}};
    return fx;
  };
  const auto removal = [](const std::string& name) {
    JournalEffects fx;
    fx.removals = {name};
    return fx;
  };
  const auto write = [](const std::string& file) {
    JournalEffects fx;
    fx.writes = {{file, 0, "written by the journal"}};
    return fx;
  };
  JournalEffects log;
  log.logName = outside + "LOG.SV";
  log.logBytes = "a line\r\n";
  const Case cases[] = {
      {"an absolute reply name", rename(outside + "server.001")},
      {"a held name up out of the hold folder",
       removal("hold/../../" + fs::path(outside).parent_path().filename().string() + "/JA1AB.001")},
      {"an absolute held name", removal(outside + "JA1AB.001")},
      {"a reply name through a linked folder", rename("lnk/server.001")},
      {"a held name through a linked folder", removal("lnk/JA1AB.001")},
      {"a register write elsewhere", write(outside + "USER.SV")},
      {"a register write up and out", write("../USER.SV")},
      {"a log elsewhere", log},
      {"no station name at all", removal("KRV.SV")},
  };
  for (const Case& c : cases) {
    for (const bool server : {true, false}) {
      testkit::Station s;
      fs::create_directory_symlink(victim.path(), s.dir / "lnk");
      s.WriteConfig();
      victim.Write(".server.001", "pending");
      victim.Write("JA1AB.001", "held");
      victim.Write("USER.SV", "register");
      victim.Write("LOG.SV", "log");
      const std::string record = EncodeJournalRecord(1, {}, c.fx);
      s.File("KRV.JNL", record);
      testkit::RunOptions options;
      options.input = "D JA9XX\n";
      const testkit::RunResult run =
          server ? s.Run({"-N"}) : s.RunProgram(testkit::Program("qormedit"), {}, options);
      const std::string who = std::string(c.what) + (server ? ", krv-server" : ", qormedit");
      EXPECT_NE(run.exitCode, 0) << who;
      EXPECT_NE(run.err.find("the journal names a file that is not the station's"),
                std::string::npos)
          << who << ": " << run.err;
      EXPECT_EQ(s.Read("KRV.JNL"), record) << who;
      EXPECT_FALSE(testkit::Exists(victim / "server.001")) << who;
      EXPECT_EQ(testkit::ReadFile(victim / "JA1AB.001"), "held") << who;
      EXPECT_EQ(testkit::ReadFile(victim / "USER.SV"), "register") << who;
      EXPECT_EQ(testkit::ReadFile(victim / "LOG.SV"), "log") << who;
      EXPECT_TRUE(s.Has("KRV.SV")) << who;
    }
  }
}

// The station's own names are replayed as before, also by a server whose
// KRV.SV names another output folder since.
TEST(StoredJournal, TheStationsOwnNamesAreReplayed) {
  for (const int who : {0, 1, 2}) {
    const bool server = who != 1;
    testkit::Station s;
    if (who == 2) {
      fs::create_directory(s.dir / "out2");
      s.config.outputDir = "out2/";
    }
    s.WriteConfig();
    s.File("out/.server.007", "a reply");
    s.File("hold/.JA1AB.001", "held");
    s.File("hold/JA2AB.003", "sent");
    JournalEffects fx;
    fx.renames = {{"out/.server.007", "out/server.007"}, {"hold/.JA1AB.001", "hold/JA1AB.001"}};
    fx.removals = {"hold/JA2AB.003"};
    fx.writes = {{"USER.SV", 0, "record"}};
    s.File("KRV.JNL", EncodeJournalRecord(1, {}, fx));
    testkit::RunOptions options;
    options.input = "D JA9XX\n";
    const testkit::RunResult run =
        server ? s.Run({"-N"}) : s.RunProgram(testkit::Program("qormedit"), {}, options);
    EXPECT_EQ(run.err.find("journal"), std::string::npos) << run.err;
    EXPECT_EQ(s.Read("out/server.007"), "a reply");
    EXPECT_EQ(s.Read("hold/JA1AB.001"), "held");
    EXPECT_FALSE(s.Has("hold/JA2AB.003"));
    EXPECT_EQ(s.Read("USER.SV").substr(0, 6), "record");
  }
}

// A message that ends two runs in a row with a failure is set aside by the
// next run: its text in the input's .rej file after a cause line, a line in
// LOG.SV and on standard error, and the pass goes on with the next message.
// One failure alone sets nothing aside.
TEST(StoredJournal, AMessageThatEndsTwoRunsInARowIsSetAside) {
  testkit::Station s;
  s.CopyExample("station");
  s.config.vacationInput = "vac.in";
  s.config.fileServerInput = "fs.in";
  s.config.log = "YES";
  s.WriteConfig();
  fs::remove(s.dir / "INFO.SV");  // only the second message asks for it
  std::vector<testkit::Message> messages;
  for (int i = 1; i <= 4; ++i) {
    testkit::Message m{.from = "JA" + std::to_string(i) + "AB@JA1XYZ.#13.JPN.AS",
                       .to = "KRV@JA1SRV"};
    m.subject = "Request " + std::to_string(i);
    m.body = {i == 2 ? "I" : "H"};
    messages.push_back(m);
  }
  s.MailFile("fs.in", messages);
  const std::string second = testkit::Mail({messages[1]});
  for (int run = 1; run <= 2; ++run) {
    const testkit::RunResult failed = s.Run({"-N"});
    ASSERT_NE(failed.exitCode, 0) << run;
    EXPECT_FALSE(s.Has("fs.in.rej")) << run;
    fs::remove(s.dir / "STOP.SV");
    fs::remove(s.dir / "out/SYSOP.000");
  }
  const testkit::RunResult third = s.Run({"-N"});
  ASSERT_EQ(third.exitCode, 0) << third.err;
  const std::string cause = "Set aside: the message at byte " +
                            std::to_string(testkit::Mail({messages[0]}).size()) +
                            " of fs.in ended 2 runs in a row";
  EXPECT_EQ(s.Read("fs.in.rej"), cause + "\r\n" + second);
  EXPECT_NE(third.err.find(cause), std::string::npos) << third.err;
  const std::string log = s.Read("LOG.SV");
  EXPECT_EQ(Count(log, cause), 1u);
  for (const char* call : {"JA1AB", "JA3AB", "JA4AB"}) {
    EXPECT_EQ(Count(log, std::string("From/To: ") + call + "@"), 1u) << call << "\n" << log;
  }
  EXPECT_FALSE(s.Has("fs.in"));
}

// A held file is made under its own name at once: a run killed after that,
// before its message was committed, leaves it to the restart, which
// removes it and makes it again, once.
TEST(StoredJournal, AHeldFileOfAMessageNotHandledIsMadeOnce) {
  testkit::Station s;
  s.config.holdFiles = "YES";
  s.AddFileDirectory('A', "files/text/", "Text");
  s.Templates({"#T", "$C"});
  s.TextFile("files/text/NEWS.TXT", {"news"});
  s.TextFile("files/text/README.TXT", {"read me"});
  s.WriteConfig();
  // The second call ends the server: after the first held file is made.
  s.File("PROCESS.BAT",
         "cp \"$1\" spool/\necho x >>calls\n"
         "if [ \"$(wc -l <calls)\" -eq 2 ]; then kill -9 $PPID; fi\n");
  testkit::Message m{.from = "JA1ABC@JA1XYZ.#13.JPN.AS", .to = "KRV@JA1SRV"};
  m.subject = "files";
  m.body = {"DA NEWS.TXT", "DA README.TXT"};
  s.MailFile("fs.in", {m});
  const testkit::RunResult killed = s.Run({"-N"});
  ASSERT_EQ(killed.exitCode, 128 + 9) << killed.err;
  EXPECT_TRUE(s.Has("hold/JA1ABC.001"));
  const testkit::RunResult run = s.Run({"-N"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(testkit::ListDir(s.dir / "hold"),
            (std::vector<std::string>{"JA1ABC.001", "JA1ABC.002"}));
  EXPECT_NE(s.Read("hold/JA1ABC.001").find("news"), std::string::npos);
  EXPECT_NE(s.Read("hold/JA1ABC.002").find("read me"), std::string::npos);
}

// The same with the held file sent by S in its message before the kill:
// the restart removes the set-aside copy with the file, and the station is
// what one whole run leaves.
TEST(StoredJournal, AHeldFileMadeAndSentByAMessageNotHandledIsMadeOnce) {
  const auto station = [](testkit::Station& s, bool kill) {
    s.config.holdFiles = "YES";
    s.AddFileDirectory('A', "files/text/", "Text");
    s.Templates({"#T", "$C"});
    s.TextFile("files/text/NEWS.TXT", {"news"});
    s.TextFile("files/text/README.TXT", {"read me"});
    s.WriteConfig();
    s.File("PROCESS.BAT",
           std::string("cp \"$1\" spool/\necho x >>calls\n") +
               (kill ? "if [ \"$(wc -l <calls)\" -eq 2 ]; then kill -9 $PPID; fi\n" : ""));
    testkit::Message m{.from = "JA1ABC@JA1XYZ.#13.JPN.AS", .to = "KRV@JA1SRV"};
    m.subject = "files";
    m.body = {"DA NEWS.TXT", "S 1", "DA README.TXT"};
    s.MailFile("fs.in", {m});
  };
  const auto left = [](const testkit::Station& s) {
    std::multiset<std::string> out;
    for (const std::string& name : testkit::ListDir(s.dir / "out"))
      out.insert(s.Read("out/" + name));
    std::string text;
    for (const std::string& r : out) text += "reply: " + r + "\n";
    for (const std::string& name : testkit::ListDir(s.dir / "hold")) {
      text += "hold/" + name + ": " + s.Read("hold/" + name) + "\n";
    }
    return text;
  };
  testkit::Station whole;
  station(whole, false);
  ASSERT_EQ(whole.Run({"-N"}).exitCode, 0);
  testkit::Station s;
  station(s, true);
  ASSERT_EQ(s.Run({"-N"}).exitCode, 128 + 9);
  const testkit::RunResult run = s.Run({"-N"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(left(s), left(whole));
}

}  // namespace

}  // namespace krv
