// End-to-end runs of krv-server on the names it gives replies and held
// files and on the host paths it builds from configured directories: no
// reply replaces another, a callsign cannot hang the numbering, and long or
// UTF-8 directory paths name exactly the files they name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testkit/run.h"

namespace krv {

namespace {

using testkit::CrLf;
namespace fs = std::filesystem;

// A station with a file directory A and the templates; PROCESS.BAT copies
// the requested file into the spool directory.
struct Station : testkit::Station {
  Station() {
    AddFileDirectory('A', "files/", "Files");
    config.replies[3] = "E3 $i #$N";
    TextFile("INVOICE.SV", {"#INVOICE", "$C", "#END"});
    TextFile("HELP.SV", {"#HELP"});
    TextFile("FILE.SV", {"#FILE $i", "$C"});
  }

  testkit::RunResult Run(const std::string& mail, int timeoutMs = 20000) {
    WriteConfig();
    // Written here, so that it copies into the spool the test configured.
    if (!Has("PROCESS.BAT")) File("PROCESS.BAT", "cp \"$1\" '" + config.spoolDir + "'\n");
    if (!mail.empty()) File("fs.in", mail);
    testkit::RunOptions options;
    options.timeoutMs = timeoutMs;
    return testkit::Station::Run({"-N"}, options);
  }
  std::vector<std::string> Names(const std::string& folder) {
    return testkit::ListDir(dir / folder);
  }
};

std::string Request(const std::string& from, const std::vector<std::string>& body) {
  testkit::Message m;
  m.from = from;
  m.to = "FILESRV@JA1XYZ";
  m.body = body;
  return testkit::Mail({m});
}

// A NUL once cut the host name short, so the held file just made was found
// again for every later number and the run never ended. Any byte below 32
// now names no held file: each file is reported with text 5, nothing is
// held, and the spool is left empty.
TEST(ReplyNamesE2e, ControlByteCallsignsNameNoHeldFile) {
  const std::vector<std::string> calls = {std::string("JA\0AB", 5), std::string("\0", 1),
                                          std::string("JA\x01") + "AB", "JA\x1f"};
  for (const std::string& call : calls) {
    Station s;
    s.config.holdFiles = "YES";
    s.File("files/ONE.TXT", "1\r\n");
    s.File("files/TWO.TXT", "2\r\n");
    const testkit::RunResult r = s.Run(Request(call + "@JA1XYZ", {"DA *.TXT", "DA ONE.TXT"}));
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(std::filesystem::is_empty(s.dir / "hold"));  // hidden names too
    EXPECT_TRUE(s.Names("spool").empty());
    EXPECT_EQ(s.Read("out/server.001"), CrLf({"#INVOICE", "DA *.TXT:", "  E5", "", "  E5", "",
                                              "DA ONE.TXT:", "  E5", "", "#END", "/EX"}));
  }
}

// The DOS lead-byte rule read the last byte of these names (0x9E, 0x8B) as
// the first half of a character and skipped the "/" after it, so
// PROCESS.BAT was handed the file of the same name in the parent folder.
TEST(ReplyNamesE2e, Utf8DirectoriesHandOverTheirOwnFile) {
  for (const std::string& folder : std::vector<std::string>{"日本語", "тексты", "é"}) {
    Station s;
    testkit::MakeDir(s.dir / ("files/" + folder));
    s.config.directories = {"A files/" + folder + "/ Inner"};
    s.File("files/README.TXT", "parent\r\n");
    s.File("files/" + folder + "/README.TXT", "inner\r\n");
    ASSERT_EQ(s.Run(Request("JA1ABC@JA1XYZ", {"DA README.TXT"})).exitCode, 0) << folder;
    EXPECT_EQ(s.Read("out/server.002"), CrLf({"#FILE README.TXT", "inner", "/EX"})) << folder;
  }
}

// A configured directory of 250 bytes makes names longer than 255 bytes.
// They were cut for the spool (the reply went without its file, the run
// ended with code 2 and the spool file stayed), for the invoice's name and
// for the search of a file directory.
TEST(ReplyNamesE2e, LongDirectoryPathsAreNeverCut) {
  // 250 bytes in two folders, each within the host's limit for one name.
  const std::string longDir = std::string(124, 's') + "/" + std::string(124, 't') + "/";
  ASSERT_EQ(longDir.size(), 250u);
  struct Case {
    const char* what;
    bool spool, output, hold, files;
  };
  for (const Case& c :
       {Case{"spool", true, false, false, false}, Case{"output", false, true, false, false},
        Case{"hold", false, false, true, false}, Case{"files", false, false, false, true}}) {
    Station s;
    testkit::MakeDir(s.dir / longDir);
    if (c.spool) s.config.spoolDir = longDir;
    if (c.output) s.config.outputDir = longDir;
    if (c.hold) {
      s.config.holdDir = longDir;
      s.config.holdFiles = "YES";
    }
    if (c.files) s.config.directories = {"A " + longDir};  // 252 bytes: no room for a text
    s.File((c.files ? longDir : std::string("files/")) + "README.TXT", "read me\r\n");
    const testkit::RunResult r = s.Run(Request("JA1ABC@JA1XYZ", {"DA README.TXT"}));
    ASSERT_EQ(r.exitCode, 0) << c.what << "\n" << r.out;
    const std::string out = c.output ? longDir : std::string("out/");
    // A file held is not sent: no share line for it.
    const std::string share = c.hold ? "" : CrLf({"  Today's share: 9 bytes sent, 65527 left", ""});
    EXPECT_EQ(s.Read(out + "server.001"),
              CrLf({"#INVOICE",
                    "DA README.TXT:", c.hold ? "  E3 README.TXT #1" : "  E3 README.TXT #0", ""}) +
                  share + CrLf({"#END", "/EX"}))
        << c.what;
    const std::string file = CrLf({"#FILE README.TXT", "read me", "/EX"});
    EXPECT_EQ(s.Read(c.hold ? longDir + "JA1ABC.001" : out + "server.002"), file) << c.what;
    EXPECT_TRUE(s.Names(c.spool ? longDir : std::string("spool")).empty()) << c.what;
    EXPECT_FALSE(s.Has("fs.in")) << c.what;
  }
}

// Past 32767 the numbers wrap and their names run downwards into names the
// BBS may not have imported yet; a name in use, of any kind, is stepped
// past and never replaced.
TEST(ReplyNamesE2e, RepliesNeverReplaceNamesInUse) {
  struct Case {
    const char* what;
    std::vector<std::string> files, dirs;
    std::vector<std::string> made;
  };
  const Case cases[] = {
      {"past 32767", {"server.32767"}, {}, {"server.32768", "server.32766"}},
      {"a directory", {"server.005"}, {"server.006"}, {"server.007", "server.008"}},
  };
  for (const Case& c : cases) {
    Station s;
    for (const std::string& f : c.files) s.File("out/" + f, "old");
    for (const std::string& d : c.dirs) testkit::MakeDir(s.dir / ("out/" + d));
    const testkit::RunResult r = s.Run(Request("JA1ABC@JA1XYZ", {"H"}));
    ASSERT_EQ(r.exitCode, 0) << c.what << "\n" << r.out;
    for (const std::string& f : c.files) EXPECT_EQ(s.Read("out/" + f), "old") << c.what;
    EXPECT_EQ(s.Read("out/" + c.made[0]), CrLf({"#INVOICE", "H:", "  E0", "", "#END", "/EX"}))
        << c.what;
    EXPECT_EQ(s.Read("out/" + c.made[1]), CrLf({"#HELP", "/EX"})) << c.what;
    EXPECT_EQ(s.Names("out").size(), c.files.size() + c.dirs.size() + 2) << c.what;
  }
}

// A run that ended half-way left the pending names of its replies; the
// next run that gets past the stop-marker test removes them, and only them.
TEST(ReplyNamesE2e, PendingRepliesOfAnEarlierRunGoWithTheNextCleanRun) {
  for (const bool stopped : {false, true}) {
    Station s;
    s.File("out/.server.007", "half");
    s.File("out/.server.notes", "mine");
    s.File("out/.keep", "mine");
    if (stopped) s.File("STOP.SV", "");
    const testkit::RunResult r = s.Run("");
    EXPECT_EQ(r.exitCode, stopped ? 1 : 0) << r.out;
    EXPECT_EQ(s.Has("out/.server.007"), stopped);
    EXPECT_TRUE(s.Has("out/.server.notes"));
    EXPECT_TRUE(s.Has("out/.keep"));
  }
}

// A reply the sysop writes by hand under the next number after a run that
// ended normally, and one kept back under its name, are no run's: the
// next runs leave them, and number past them.
TEST(ReplyNamesE2e, TheSysopsRepliesStayThroughTheNextRuns) {
  Station s;
  ASSERT_EQ(s.Run(Request("JA1ABC@JA1XYZ", {"H"})).exitCode, 0);
  ASSERT_EQ(s.Names("out"), (std::vector<std::string>{"server.001", "server.002"}));
  s.File("out/server.003", "by hand\r\n");
  fs::rename(s.dir / "out/server.001", s.dir / "kept");  // kept back from the BBS
  ASSERT_EQ(s.Run(Request("JA1ABC@JA1XYZ", {"H"})).exitCode, 0);
  fs::rename(s.dir / "kept", s.dir / "out/server.001");
  ASSERT_EQ(s.Run(Request("JA1ABC@JA1XYZ", {"H"})).exitCode, 0);
  EXPECT_EQ(s.Read("out/server.003"), "by hand\r\n");
  EXPECT_EQ(s.Names("out"),
            (std::vector<std::string>{"server.001", "server.002", "server.003", "server.004",
                                      "server.005", "server.006", "server.007"}));
}

}  // namespace

}  // namespace krv
