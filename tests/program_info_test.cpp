// "--help" and "--version" of every program: answered on standard output
// with exit code 0 before anything else, so that asking never stops a
// station. Only the whole command line counts as the request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixed_names.h"
#include "testkit/run.h"

namespace krv {

namespace {

struct Case {
  const char* program;
  const char* word;
  std::string starts;  // the first line printed begins with this
};

// A whole station, with mail waiting and a stop marker left by a failure:
// the request must neither run nor refuse a run, nor touch a file.
struct Station : testkit::Station {
  Station() {
    config.log = "YES";
    WriteConfig();
    TextFile("VACATION.SV", {"SP $t", "Away."});
    MailFile("vac.in", {{.from = "JA1ABC@JA1XYZ"}});
  }
};

TEST(ProgramInfo, HelpAndVersionChangeNothing) {
  const std::string version = kVersion;
  const Case cases[] = {
      {"krv-server", "--help", "Usage: krv-server"},
      {"krv-server", "-h", "Usage: krv-server"},
      {"krv-server", "--version", "krv-server (KRV-Server) " + version},
      {"qormedit", "--help", "Usage: qormedit"},
      {"qormedit", "--version", "qormedit (KRV-Server) " + version},
      {"tailsift", "--help", "Usage: TAILSIFT"},
      {"tailsift", "--version", "tailsift (KRV-Server) " + version},
      {"krv-fbb", "--help", "Usage: krv-fbb"},
      {"krv-fbb", "--version", "krv-fbb (KRV-Server) " + version},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.word);
    for (const bool stopped : {false, true}) {
      Station s;
      if (stopped) s.File("STOP.SV", "");
      const std::vector<std::string> before = testkit::ListDir(s.dir.path());
      testkit::RunOptions options;
      options.input = "Q\n";  // the editor, if it started, would quit at once
      const testkit::RunResult r = s.RunProgram(testkit::Program(c.program), {c.word}, options);
      EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
      EXPECT_EQ(r.out.rfind(c.starts, 0), 0u) << r.out;
      EXPECT_EQ(r.err, "");
      if (std::string(c.word) == "--version") {
        EXPECT_NE(r.out.find(kCopyright), std::string::npos) << r.out;
      } else {
        EXPECT_NE(r.out.find(std::string("man ") + c.program), std::string::npos) << r.out;
      }
      // Nothing created, removed or changed: no marker, lock, report or log.
      EXPECT_EQ(testkit::ListDir(s.dir.path()), before);
      EXPECT_TRUE(testkit::ListDir(s.dir / "out").empty());
      EXPECT_EQ(s.Has("STOP.SV"), stopped);
      EXPECT_TRUE(s.Has("vac.in"));
    }
  }
}

TEST(ProgramInfo, ServerHelpListsEveryOption) {
  Station s;
  const testkit::RunResult r = s.Run({"--help"});
  for (const char* option : {"-L", "-N", "--check", "--help", "--version"}) {
    EXPECT_NE(r.out.find(std::string("  ") + option + " "), std::string::npos) << option;
  }
}

// "--help" or "-h" among other words is a word like any other, and so is
// every other wrong option: for the server an abnormal parameter, which
// stops the station, as before.
TEST(ProgramInfo, ServerHelpWithOtherWordsIsAnAbnormalParameter) {
  const struct {
    std::vector<std::string> args;
    const char* word;  // the word named as abnormal
  } cases[] = {{{"-N", "--help"}, "--help"}, {{"-h", "-N"}, "-h"}, {{"-x"}, "-x"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    Station s;
    const testkit::RunResult r = s.Run(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.out.find(std::string("Abnormal parameter '") + c.word + "'..."), std::string::npos)
        << r.out;
    EXPECT_TRUE(s.Has("STOP.SV"));
    EXPECT_TRUE(s.Has("SYSOP.000"));
  }
}

}  // namespace

}  // namespace krv
