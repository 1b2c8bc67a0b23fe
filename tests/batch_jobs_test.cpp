// The shipped batch files at work: the example station's PROCESS.BAT, whose
// replies a user turns back into the very files by the instructions they
// carry, and the round beside fbb (examples/fbb/run-krv.sh), which still
// hands the failure report to the BBS when the server ends abnormally.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testkit/run.h"

namespace krv {

namespace {

namespace fs = std::filesystem;
using testkit::CrLf;
using testkit::LinesOf;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every name in a directory, dot names included.
std::vector<std::string> AllNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

std::string Binary(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = 12345;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

std::string Sha256(const std::string& path) {
  testkit::RunResult r = testkit::Run("/usr/bin/sha256sum", {path}, {});
  return r.out.substr(0, 64);
}

// A request to the example station's File server from inside its area.
testkit::Message FileRequest(const std::string& command) {
  testkit::Message m;
  m.from = "JA1ABC@JA1XYZ.#13.JPN.AS";
  m.to = "FILESRV@JA1XYZ.#13.JPN.AS";
  m.body = {command};
  return m;
}

// The example station, copied, with its folders made.
struct ExampleStation : testkit::Station {
  ExampleStation() { CopyExample("station"); }
  testkit::RunResult Batch(const std::string& file, testkit::RunOptions options = {}) const {
    return RunProgram("/bin/sh", {"PROCESS.BAT", file, "JA1ABC@JA1XYZ", "FILESRV@JA1XYZ"}, options);
  }
};

// A binary of 100 KB (in many parts), a text with "/EX" lines, one with a
// line the BBS would cut at 79 bytes (one encoded part each) and files whose
// own names are those of their parts are mailed
// through the example station; saved under the names of their titles, the
// replies give back each file byte for byte through the two command lines
// of their first part, run by /bin/sh. No line of a reply but its last
// begins with "/", none is longer than 79 bytes, every part tells which it
// is, the size and the SHA-256, and the spool is left empty.
TEST(ProcessBat, EncodedFilesComeBackByteForByteThroughTheirInstructions) {
  struct Case {
    std::string command;
    std::string path;  // in the station
    std::string bytes;
    std::size_t parts;
  };
  const std::string long_line = std::string(79, 'x') + "/EX and more\r\n";
  const Case cases[] = {
      {"DB BIG.BIN", "files/bin/BIG.BIN", Binary(100 * 1024), 40},
      {"DA EXLINES.TXT", "files/text/EXLINES.TXT", "first\r\n/EX\r\n/ex too\n\xb0\xa1 end\r\n", 1},
      {"DA LONG.TXT", "files/text/LONG.TXT", "short\r\n" + long_line, 1},
      // Files named like one of their own parts: joining must not overwrite
      // a part before it has been read.
      {"DB ARC.001", "files/bin/ARC.001", Binary(10 * 1024), 4},
      {"DB PIC.B64", "files/bin/PIC.B64", Binary(1000), 1},
  };
  for (const Case& c : cases) {
    ExampleStation s;
    // The 100 KB file's parts are more than a sender's day: no shares here.
    s.File("LIMITS.SV",
           s.Read("LIMITS.SV") + CrLf({"BYTES_PER_SENDER_A_DAY 0", "BYTES_PER_STATION_A_DAY 0"}));
    testkit::WriteFile(s.dir / c.path, c.bytes);
    s.MailFile("fileserv.in", {FileRequest(c.command)});
    const testkit::RunResult run = s.Run({"-N"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(AllNames(s.dir / "spool").empty()) << c.command;

    // What the user saves: every file reply under the name of its title.
    testkit::ScratchDir user;
    const std::string name = c.path.substr(c.path.rfind('/') + 1);
    std::vector<std::string> instructions;
    std::size_t parts = 0;
    for (const std::string& reply : testkit::ListDir(s.dir / "out")) {
      const std::string text = testkit::ReadFile(s.dir / ("out/" + reply));
      const std::vector<std::string> lines = LinesOf(text);
      ASSERT_GE(lines.size(), 3u);
      ASSERT_EQ(lines.back(), "/EX") << reply;
      for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_FALSE(lines[i].rfind("/", 0) == 0) << reply << ": " << lines[i];
        EXPECT_LE(lines[i].size(), 79u) << reply << ": " << lines[i];
      }
      if (lines[1].rfind("File ", 0) != 0) continue;  // the invoice
      ++parts;
      testkit::WriteFile(user / lines[1].substr(5), text);
      EXPECT_TRUE(Has(text, "File " + name + ", part " + std::to_string(parts) + " of " +
                                std::to_string(c.parts) + ", " + std::to_string(c.bytes.size()) +
                                " bytes\r\n"))
          << reply;
      EXPECT_TRUE(Has(text, "\r\nSHA-256 " + Sha256(s.dir / c.path) + "\r\n")) << reply;
      for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
        if (lines[i].find("run these two lines:") != std::string::npos) {
          instructions = {lines[i + 1], lines[i + 2]};
        }
      }
      if (parts == 1) {
        EXPECT_EQ(instructions.size(), 2u) << "no instructions in " << reply;
      }
    }
    ASSERT_EQ(parts, c.parts) << c.command;
    ASSERT_EQ(instructions.size(), 2u) << c.command;

    testkit::RunOptions shell;
    shell.cwd = user.path();
    const testkit::RunResult decode =
        testkit::Run("/bin/sh", {"-c", instructions[0] + "\n" + instructions[1]}, shell);
    EXPECT_EQ(decode.exitCode, 0) << decode.err;
    EXPECT_EQ(testkit::ReadFile(user / name), c.bytes) << c.command;
    EXPECT_EQ(decode.out, Sha256(s.dir / c.path) + "  " + name + "\n") << c.command;
  }
}

// A batch file stopped halfway leaves nothing in the spool that would be
// mailed: here the file-size limit ends the encoding of a large file, and a
// work folder that an earlier stopped run left is cleared as well.
TEST(ProcessBat, StoppedHalfwayLeavesTheSpoolEmpty) {
  ExampleStation s;
  testkit::WriteFile(s.dir / "files/bin/BIG.BIN", Binary(100 * 1024));
  testkit::MakeDir(s.dir / "spool/.process.1");
  testkit::WriteFile(s.dir / "spool/.process.1/out.001", "half");
  testkit::RunOptions options;
  options.fileSizeLimit = 60 * 1024;
  s.Batch("files\\bin\\BIG.BIN", options);
  EXPECT_TRUE(AllNames(s.dir / "spool").empty());

  // Without the limit the same call fills the spool.
  s.Batch("files\\bin\\BIG.BIN");
  EXPECT_EQ(testkit::ListDir(s.dir / "spool").size(), 40u);
  EXPECT_EQ(AllNames(s.dir / "spool").size(), 40u);
}

// run-krv.sh beside fbb, with the real krv-fbb and a server that ends
// abnormally after one reply: the failure report alone reaches fbb's import
// file, STOP.SV stays and so does the fake server's reply (the real server
// makes none of the failing message's replies: the next run answers it
// whole), and the job's own log in the station
// holds the exit code and the server's cause line; the next round, stopped
// by STOP.SV, hands nothing again.
TEST(RunKrv, FailedRunHandsOnlyTheFailureReportToTheBbs) {
  struct Case {
    const char* what;
    std::string server;  // empty: the real krv-server, HELP.SV gone after the check
    int code;
    std::string cause;    // the line the log must hold
    std::size_t replies;  // left in out/
  };
  const std::string fake =
      "#!/bin/sh\n"
      "[ \"$1\" != --check ] || exit 0\n"
      "printf 'SP JA1ABC @ JA1XYZ < JA1SRV\\r\\nRe\\r\\nreply\\r\\n/EX\\r\\n' >out/server.001\n"
      "printf 'SP SYSOP\\r\\n***Errorcode=28.\\r\\nCause: writing: out/server.002: No space\\r\\n"
      "/EX\\r\\n' >out/SYSOP.000\n"
      ": >STOP.SV\n"
      "echo 'krv-server: an earlier line' >&2\n"
      "echo 'krv-server: writing: out/server.002: No space left on device (exit code 28)' >&2\n"
      "exit 28\n";
  const Case cases[] = {
      {"real server", "", 2, "", 0},
      {"server printing a cause", fake, 28,
       "krv-server: writing: out/server.002: No space left on device (exit code 28)", 1},
  };
  for (const Case& c : cases) {
    testkit::ScratchDir tree;
    const std::string station = tree / "station";
    fs::copy(testkit::SourceDir() + "/examples/fbb", station, fs::copy_options::recursive);
    for (const char* d : {"in", "out", "spool", "hold"}) testkit::MakeDir(station + "/" + d);
    fs::copy(testkit::SourceDir() + "/examples/station/PROCESS.BAT", station + "/PROCESS.BAT");
    testkit::MakeDir(tree / "fbb");
    testkit::WriteFile(
        tree / "fbb/ja1srv.txt",
        CrLf({"SP JA1SRV @ JA1SRV < JA1ABC $102_JA1XYZ", "HELP",
              "R:261220/0217Z @:JA1XYZ.#13.JPN.AS #:102 [Tokyo] $:102_JA1XYZ", "",
              "From: JA1ABC@JA1XYZ.#13.JPN.AS", "To  : JA1SRV@JA1SRV", "", "I", "H", "/EX"}));
    std::string server = tree.Write("server",
                                    "#!/bin/sh\n[ \"$1\" = --check ] || rm -f HELP.SV\nexec " +
                                        testkit::Program("krv-server") + " \"$@\"\n",
                                    0755);
    if (!c.server.empty()) server = tree.Write("fake-server", c.server, 0755);

    testkit::RunOptions options;
    options.env["KRV_STATION"] = station;
    options.env["KRV_SERVER"] = server;
    options.env["KRV_FBB"] = testkit::Program("krv-fbb");
    options.env["FBB_VACATION_FWD"] = tree / "fbb/ja1vac.txt";
    options.env["FBB_FILESERVER_FWD"] = tree / "fbb/ja1srv.txt";
    options.env["FBB_MAIL_IN"] = tree / "fbb/mail.in";
    const testkit::RunResult round = testkit::Run("/bin/sh", {station + "/run-krv.sh"}, options);
    EXPECT_EQ(round.exitCode, 1) << c.what << round.out << round.err;

    const std::string mail_in = testkit::ReadFile(tree / "fbb/mail.in");
    ASSERT_FALSE(mail_in.empty()) << c.what << ": nothing reached fbb\n" << round.err;
    EXPECT_EQ(mail_in.rfind("SP SYSOP\r\n", 0), 0u) << c.what << ": " << mail_in;
    EXPECT_TRUE(Has(mail_in, "***Errorcode=" + std::to_string(c.code) + ".")) << mail_in;
    EXPECT_EQ(LinesOf(mail_in).back(), "/EX") << mail_in;
    EXPECT_FALSE(Has(mail_in, "SP JA1ABC")) << c.what << ": a reply went too";
    EXPECT_FALSE(testkit::Exists(station + "/out/SYSOP.000")) << c.what;
    EXPECT_EQ(testkit::ListDir(station + "/out").size(), c.replies) << c.what;
    EXPECT_FALSE(fs::exists(station + "/out/.report")) << c.what;
    EXPECT_TRUE(testkit::Exists(station + "/STOP.SV")) << c.what;

    const std::string log = testkit::ReadFile(station + "/run-krv.log");
    EXPECT_TRUE(Has(log, "krv-server ended with exit code " + std::to_string(c.code) + ": "))
        << c.what << ": " << log;
    EXPECT_TRUE(Has(log, "SYSOP.000 was handed to fbb")) << log;
    // The server's last cause line, whoever printed it.
    std::string cause = c.cause;
    for (const std::string& line : LinesOf(round.err)) {
      if (line.rfind("krv-server:", 0) == 0) cause = line;
    }
    if (!cause.empty()) {
      EXPECT_TRUE(Has(log, cause + "\n")) << log;
    }

    // STOP.SV stops the next round before anything moves.
    testkit::WriteFile(tree / "fbb/mail.in", "");
    const testkit::RunResult next = testkit::Run("/bin/sh", {station + "/run-krv.sh"}, options);
    EXPECT_EQ(next.exitCode, 1);
    EXPECT_TRUE(Has(next.err, "STOP.SV exists")) << next.err;
    EXPECT_EQ(testkit::ReadFile(tree / "fbb/mail.in"), "");
  }
}

}  // namespace

}  // namespace krv
