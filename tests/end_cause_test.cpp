// The cause of an abnormal end, told three times: one line on standard
// error, the Cause line of SYSOP.000 before its "/EX", and the last line of
// LOG.SV, which keeps it after the marker and the report are gone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "testkit/run.h"

namespace krv {

namespace {

using testkit::CrLf;

// The log on, a D command whose PROCESS.BAT takes its time, one vacation
// message.
struct Station : testkit::Station {
  Station() {
    config.defaultInvoice = "NO";
    config.log = "YES";
    AddFileDirectory('A', "files/", "Files");
    TextFile("VACATION.SV", {"SP $t", "Away."});
    TextFile("FILE.SV", {"SP $t", "$C"});
    File("files/A.TXT", "text\r\n");
    MailFile("vac.in", {{.from = "JA1ABC@JA1XYZ"}});
  }
};

struct Case {
  const char* name;
  void (*setup)(Station&);
  int signal;  // sent 300 ms after the start; 0: none
  int code;
  std::string cause;   // the whole cause, "(exit code N)" included
  bool report;         // SYSOP.000 could be written
  std::string logged;  // LOG.SV's last line when it differs from the cause
};

void NoTemplate(Station& s) {
  ::unlink((s.dir / "VACATION.SV").c_str());
}
void NoOutputDirectory(Station& s) {
  ::rmdir((s.dir / "out").c_str());
}
void ReadOnlyRegister(Station& s) {
  s.File("USER.SV", "");
  ::chmod((s.dir / "USER.SV").c_str(), 0444);
}
// The File server's D command starts PROCESS.BAT, which outlives the signal.
void SlowBatch(Station& s) {
  ::unlink((s.dir / "vac.in").c_str());
  s.File("PROCESS.BAT", "exec >/dev/null 2>&1 </dev/null; sleep 2\n");
  s.MailFile("fs.in", {{.from = "JA1ABC@JA1XYZ", .body = {"DA *.*"}}});
}

TEST(EndCause, StandardErrorReportAndLogNameIt) {
  const std::string noDir = "cannot create the reply: out/server.001: No such file or directory";
  const Case cases[] = {
      {"missing template", NoTemplate, 0, ENOENT,
       "cannot open the template: VACATION.SV: No such file or directory (exit code 2)", true, ""},
      // The report cannot be written either: standard error names both, the
      // log keeps the first.
      {"missing output directory", NoOutputDirectory, 0, ENOENT,
       "cannot write the failure report: out/.\\SYSOP.000: No such file or directory (exit "
       "code 2), after " +
           noDir + " (exit code 2)",
       false, "Cause: " + noDir + " (exit code 2)"},
      {"read-only USER.SV", ReadOnlyRegister, 0, EACCES,
       "cannot write the user register: USER.SV: Permission denied (exit code 13)", true, ""},
      {"SIGTERM", SlowBatch, SIGTERM, 255, "interrupted by SIGTERM (exit code 255)", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Station s;
    s.WriteConfig();
    c.setup(s);
    testkit::RunOptions options;
    options.signal = c.signal;
    options.signalAfterMs = c.signal != 0 ? 300 : 0;
    const testkit::RunResult r = s.Run({"-N"}, options);
    EXPECT_EQ(r.exitCode, c.code) << r.out << r.err;
    EXPECT_EQ(r.err, "krv-server: " + c.cause + "\n");
    if (c.report) {
      const std::string report = s.Read("out/SYSOP.000");
      const std::string tail =
          CrLf({"***Errorcode=" + std::to_string(c.code) + ".", "Cause: " + c.cause, "/EX"});
      ASSERT_GE(report.size(), tail.size()) << report;
      EXPECT_EQ(report.substr(report.size() - tail.size()), tail);
    } else {
      EXPECT_FALSE(s.Has("out/SYSOP.000"));
    }
    const std::string log = s.Read("LOG.SV");
    const std::string last = (c.logged.empty() ? "Cause: " + c.cause : c.logged) + "\r\n";
    ASSERT_GE(log.size(), last.size()) << log;
    EXPECT_EQ(log.substr(log.size() - last.size()), last);
    // The log's start line comes first: the cause belongs to this run.
    EXPECT_EQ(log.rfind("KRV-Server running at ", 0), 0u) << log;
  }
}

// A value line that is not what it must be: standard error names the line
// of KRV.SV and the text read there.
TEST(EndCause, ConfigurationErrorNamesLineAndText) {
  Station s;
  s.config.comments = {"; station", ""};
  s.config.defaultInvoice = "MAYBE";  // line 9: two comment lines, six values before it
  s.WriteConfig();
  const testkit::RunResult r = s.Run({"-N"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "krv-server: KRV.SV:9: \"MAYBE\" is neither YES nor NO (exit code 2)\n");
  EXPECT_NE(s.Read("out/SYSOP.000").find("Cause: KRV.SV:9: \"MAYBE\""), std::string::npos);
}

// An empty line where a value was meant moves every later value up: the
// cause names the line where the values shifted, not only where the fault
// landed. An empty line before the first value moves nothing.
TEST(EndCause, ConfigurationErrorAfterAnEmptyLineSaysTheValuesShifted) {
  Station s;
  s.config.comments = {"; station", ""};
  s.config.maxVacation = "";  // line 7 empty: "20" is read as it, "NO" as max errors
  s.WriteConfig();
  const testkit::RunResult r = s.Run({"-N"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err,
            "krv-server: KRV.SV:9: \"NO\" is not a whole number; the values shifted from line 7 "
            "if a value was meant there: that line is empty, and an empty line is skipped, not "
            "read as an empty value, so each value line after it was read as the one before "
            "(exit code 2)\n");
}

// A spool directory that holds KRV.SV would let one request delete the
// station (the spool is emptied before PROCESS.BAT runs) or mail it: the
// run ends once KRV.SV is read, before the stop-marker test, having deleted
// and mailed nothing.
TEST(EndCause, SpoolHoldingTheStationEndsTheRunBeforeAnythingIsTouched) {
  const struct {
    const char* spool;
    bool stopMarker;  // present: the spool is tested first all the same
  } cases[] = {{"./", false}, {".\\", false}, {"./", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.spool) + (c.stopMarker ? ", stop marker" : ""));
    Station s;
    s.config.spoolDir = c.spool;
    s.File("PROCESS.BAT", "cp \"$1\" ./\n");
    s.File("files/A1.TXT", "one\r\n");
    s.MailFile("fs.in", {{.from = "JA1ABC@JA1XYZ", .body = {"DA A1.TXT"}}});
    s.WriteConfig();
    std::vector<std::string> kept = {"KRV.SV", "VACATION.SV", "FILE.SV",     "PROCESS.BAT",
                                     "fs.in",  "vac.in",      "files/A.TXT", "files/A1.TXT"};
    if (c.stopMarker) s.File("STOP.SV", "");
    std::vector<std::string> before;
    for (const std::string& name : kept) before.push_back(s.Read(name));
    const testkit::RunResult r = s.Run({"-N"});
    EXPECT_EQ(r.exitCode, 2) << r.out;
    const std::string cause = std::string("KRV.SV:3: the spool directory \"") + c.spool +
                              "\" holds KRV.SV: every D, P and ! empties the spool and mails what "
                              "it holds, so one request could delete or mail the station's own "
                              "files; give the spool a folder of its own (exit code 2)";
    EXPECT_EQ(r.err, "krv-server: " + cause + "\n");
    EXPECT_NE(s.Read("out/SYSOP.000").find("Cause: " + cause + "\r\n"), std::string::npos);
    EXPECT_EQ(s.Read("LOG.SV"), "Cause: " + cause + "\r\n");
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(s.Read(kept[i]), before[i]) << kept[i];
    EXPECT_FALSE(s.Has("out/server.001"));
    EXPECT_FALSE(s.Has("USER.SV"));
  }
}

// A spool that is, holds or lies in a folder kept for others would let one
// DA delete other users' held files, a file area, the replies waiting for
// the BBS or the input mail: the run ends once KRV.SV is read, before the
// stop-marker test, with the cause, having touched nothing. Folders are told
// apart by identity, so a link to the hold directory is the hold directory.
TEST(EndCause, SpoolSharingAKeptFolderEndsTheRunBeforeAnythingIsTouched) {
  const struct {
    const char* name;
    void (*setup)(Station&);
    const char* spool;
    std::string rest;  // the cause after «the spool directory "SPOOL" »
  } cases[] = {
      {"the hold directory", [](Station&) {}, "hold/", "is the hold directory \"hold/\" (line 9)"},
      {"a file area", [](Station&) {}, "files/", "is file area A \"files/\" (line 12)"},
      {"the output directory", [](Station&) {}, "out/",
       "is the output directory \"out/\" (line 4)"},
      {"an input file's folder",
       [](Station& s) {
         testkit::MakeDir(s.dir / "in");
         s.config.fileServerInput = "in/fs.in";
       },
       "in/", "is the folder of the input file \"in/fs.in\" (line 2)"},
      {"a spool holding the hold directory",
       [](Station& s) {
         testkit::MakeDir(s.dir / "box");
         testkit::MakeDir(s.dir / "box/held");
         s.config.holdDir = "box/held/";
       },
       "box/", "holds the hold directory \"box/held/\" (line 9)"},
      {"a spool in the output directory", [](Station& s) { testkit::MakeDir(s.dir / "out/spool"); },
       "out/spool/", "lies in the output directory \"out/\" (line 4)"},
      {"a spool without its separator, in the station folder", [](Station&) {}, "spool",
       "has its files in the station folder itself (does it lack its final \"/\"?)"},
      {"a link to the hold directory",
       [](Station& s) { ASSERT_EQ(::symlink("hold", (s.dir / "sp").c_str()), 0); }, "sp/",
       "is the hold directory \"hold/\" (line 9)"},
  };
  for (const auto& c : cases) {
    for (const bool stopMarker : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (stopMarker ? ", stop marker" : ""));
      Station s;
      c.setup(s);
      s.config.spoolDir = c.spool;
      s.WriteConfig();
      s.File("hold/JA1ABC.001", "held\r\n");
      s.File("out/server.005", "waiting\r\n");
      s.MailFile(s.config.fileServerInput, {{.from = "JA1ABC@JA1XYZ", .body = {"DA *.*"}}});
      if (stopMarker) s.File("STOP.SV", "");
      const std::vector<std::string> kept = {"hold/JA1ABC.001", "out/server.005", "files/A.TXT",
                                             s.config.fileServerInput, "vac.in"};
      std::vector<std::string> before;
      for (const std::string& name : kept) before.push_back(s.Read(name));
      const testkit::RunResult r = s.Run({"-N"});
      EXPECT_EQ(r.exitCode, 2) << r.out;
      const std::string cause = std::string("KRV.SV:3: the spool directory \"") + c.spool + "\" " +
                                c.rest +
                                ": every D, P and ! empties the spool and mails what it holds, "
                                "so one request could delete or mail ";
      EXPECT_EQ(r.err.rfind("krv-server: " + cause, 0), 0u) << r.err;
      EXPECT_NE(r.err.find("; give the spool a folder of its own (exit code 2)\n"),
                std::string::npos)
          << r.err;
      EXPECT_NE(s.Read("out/SYSOP.000").find("Cause: " + cause), std::string::npos);
      for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(s.Read(kept[i]), before[i]) << kept[i];
      EXPECT_FALSE(s.Has("out/server.006"));
      EXPECT_FALSE(s.Has("USER.SV"));
    }
  }
}

// A wrong LIMITS.SV refuses the run once KRV.SV is read, before the
// stop-marker test, with its line and what is wrong; an unknown key (one of
// a later version, say) is no reason to stop a station.
TEST(EndCause, WrongLimitsFileEndsTheRunBeforeAnythingIsTouched) {
  const struct {
    const char* name;
    std::string limits;  // LIMITS.SV's bytes; empty: a folder of that name
    int code;
    std::string cause;  // the standard error line after "krv-server: "
  } cases[] = {
      {"0 does not turn the cap off", CrLf({"; none", "REPLIES_PER_MESSAGE 0"}), 2,
       "LIMITS.SV:2: REPLIES_PER_MESSAGE 0 is outside 1 to 32767: 0 does not turn the limit off, "
       "and no value does (exit code 2)"},
      {"no number", CrLf({"REPLIES_PER_MESSAGE many"}), 2,
       "LIMITS.SV:1: REPLIES_PER_MESSAGE \"many\" is not a whole number: give one from 1 to "
       "32767 (exit code 2)"},
      {"a folder", "", 21, "cannot open the limits file: LIMITS.SV: Is a directory (exit code 21)"},
      {"an unknown key", CrLf({"DAILY_BYTES 5000", "REPLIES_PER_MESSAGE 20"}), 0, ""},
  };
  for (const auto& c : cases) {
    for (const bool stopMarker : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (stopMarker ? ", stop marker" : ""));
      Station s;
      s.WriteConfig();
      if (c.limits.empty()) {
        testkit::MakeDir(s.dir / "LIMITS.SV");
      } else {
        s.File("LIMITS.SV", c.limits);
      }
      if (stopMarker) s.File("STOP.SV", "");
      const testkit::RunResult r = s.Run({"-N"});
      if (c.code == 0) {
        EXPECT_EQ(r.exitCode, stopMarker ? 1 : 0) << r.out << r.err;
        EXPECT_EQ(s.Has("vac.in"), stopMarker);
        continue;
      }
      EXPECT_EQ(r.exitCode, c.code) << r.out;
      EXPECT_EQ(r.err, "krv-server: " + c.cause + "\n");
      EXPECT_NE(s.Read("out/SYSOP.000").find("Cause: " + c.cause + "\r\n"), std::string::npos);
      EXPECT_TRUE(s.Has("vac.in"));
      EXPECT_FALSE(s.Has("out/server.001"));
    }
  }
}

}  // namespace

}  // namespace krv
