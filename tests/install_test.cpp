// The operator's package: `cmake --install` of the build tree puts the
// programs, the manual pages, the guide and the example station where the
// README says, and the installed server answers the installed station once
// mail arrives (it comes with none).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testkit/run.h"

namespace krv {

namespace {

namespace fs = std::filesystem;

// The build tree is the parent of its bin/ folder.
std::string BuildDir() {
  return fs::path(testkit::BinDir()).lexically_normal().parent_path().string();
}

testkit::RunResult Install(const std::string& prefix, const std::string& destdir) {
  testkit::RunOptions options;
  options.env["DESTDIR"] = destdir.empty() ? testkit::kUnset : destdir;
  return testkit::Run("/usr/bin/env", {"cmake", "--install", BuildDir(), "--prefix", prefix},
                      options);
}

bool IsExecutable(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

// The value lines of a KRV.SV: every line but comments (";" in the first
// column) and empty ones, taken whole.
std::vector<std::string> ValueLines(const std::string& text) {
  std::vector<std::string> values;
  for (const std::string& line : testkit::LinesOf(text)) {
    if (!line.empty() && line[0] != ';') values.push_back(line);
  }
  return values;
}

// A configured name as the host sees it: every "\" a "/".
std::string HostPath(std::string name) {
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return name;
}

void ExpectPackageUnder(const std::string& root) {
  for (const char* program : {"krv-server", "qormedit", "tailsift", "krv-otp"}) {
    EXPECT_TRUE(IsExecutable(root + "/bin/" + program)) << program;
  }
  // The BBS glue goes with them whenever this tree builds it.
  if (IsExecutable(testkit::Program("krv-fbb"))) {
    EXPECT_TRUE(IsExecutable(root + "/bin/krv-fbb"));
  }
  for (const char* page : {"man1/krv-server.1", "man1/qormedit.1", "man1/tailsift.1",
                           "man1/krv-otp.1", "man5/krv-server.5"}) {
    EXPECT_TRUE(testkit::Exists(root + "/share/man/" + page)) << page;
  }
  EXPECT_TRUE(testkit::Exists(root + "/share/doc/krv-server/operator-guide.md"));
  EXPECT_TRUE(testkit::Exists(root + "/share/krv-server/station/KRV.SV"));
  // PROCESS.BAT is copied with its permissions.
  const std::string source_batch = testkit::SourceDir() + "/examples/station/PROCESS.BAT";
  if (IsExecutable(source_batch)) {
    EXPECT_TRUE(IsExecutable(root + "/share/krv-server/station/PROCESS.BAT"));
  }
}

TEST(Install, InstalledServerAnswersTheInstalledStation) {
  testkit::ScratchDir prefix;
  const testkit::RunResult install = Install(prefix.path(), "");
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
  ExpectPackageUnder(prefix.path());

  // A station laid out from the installed copy, as the guide tells.
  testkit::ScratchDir work;
  const std::string station = work / "station";
  fs::copy(prefix / "share/krv-server/station", station,
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const std::vector<std::string> values = ValueLines(testkit::ReadFile(station + "/KRV.SV"));
  ASSERT_GE(values.size(), 9u) << "KRV.SV ends before the hold directory";
  // Spool, output and hold directories (value lines 3, 4 and 9), when the
  // station keeps them inside itself.
  for (std::size_t index : {2u, 3u, 8u}) {
    const std::string dir = HostPath(values[index]);
    if (!dir.empty() && dir[0] != '/') testkit::MakeDir(station + "/" + dir);
  }
  // The station comes without mail: a copy answers nothing until mail
  // arrives in its input mail files (value lines 1 and 2).
  std::vector<std::string> inputs;
  for (std::size_t index : {0u, 1u}) {
    const std::string input = HostPath(values[index]);
    ASSERT_FALSE(input.empty());
    const std::string host = input[0] == '/' ? input : station + "/" + input;
    EXPECT_FALSE(testkit::Exists(host)) << "the installed station holds mail: " << host;
    inputs.push_back(host);
  }

  testkit::RunOptions options;
  options.cwd = station;
  options.env["COMSPEC"] = "/bin/sh";
  const char* path = std::getenv("PATH");
  options.env["PATH"] = prefix.path() + "/bin:" + (path ? path : "/usr/bin:/bin");
  const std::string out_value = HostPath(values[3]);
  const std::string out_dir = out_value.empty()     ? station
                              : out_value[0] == '/' ? out_value
                                                    : station + "/" + out_value;
  const testkit::RunResult idle = testkit::Run(prefix / "bin/krv-server", {}, options);
  EXPECT_EQ(idle.exitCode, 0) << idle.out << idle.err;
  EXPECT_TRUE(testkit::ListDir(out_dir).empty()) << "replies without mail";

  // The demo's mail, put where the station's KRV.SV expects its input.
  const std::string demo = testkit::SourceDir() + "/examples/demo/";
  testkit::WriteFile(inputs[0], testkit::ReadFile(demo + "vacation.in"));
  testkit::WriteFile(inputs[1], testkit::ReadFile(demo + "fileserv.in"));
  const testkit::RunResult run = testkit::Run(prefix / "bin/krv-server", {}, options);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("KRV-Server terminated normally..."), std::string::npos) << run.out;
  EXPECT_FALSE(testkit::Exists(station + "/STOP.SV"));
  for (const std::string& input : inputs) EXPECT_FALSE(testkit::Exists(input)) << input;

  int replies = 0;
  for (const std::string& name : testkit::ListDir(out_dir)) {
    if (name.rfind("server.", 0) != 0) continue;
    ++replies;
    const std::string reply = testkit::ReadFile(out_dir + "/" + name);
    EXPECT_GE(reply.size(), 5u);
    EXPECT_EQ(reply.substr(reply.size() - 5), "/EX\r\n") << name;
  }
  EXPECT_GT(replies, 0);
  EXPECT_FALSE(testkit::Exists(out_dir + "/SYSOP.000"));

  // The companions run from the prefix too: the register the run wrote
  // lists, and the matcher answers by its exit code.
  options.input = "L\nQ\n";
  const testkit::RunResult edit = testkit::Run(prefix / "bin/qormedit", {}, options);
  EXPECT_EQ(edit.exitCode, 0) << edit.out << edit.err;
  EXPECT_NE(edit.out.find("Callsign___First"), std::string::npos) << edit.out;
  options.input.clear();
  EXPECT_EQ(testkit::Run(prefix / "bin/tailsift", {"readme.txt", "DOC", "TXT"}, options).exitCode,
            2);
}

// fbb reads every line of its import file in pieces of 79 bytes, each piece
// a line of its own: every line the example stations' templates make stays
// shorter, with a title as long as fbb keeps (60) and a hierarchical home BBS.
TEST(Install, ExampleRepliesFitTheBbsLines) {
  const std::string subject(60, 'S');
  auto message = [&subject](const std::string& to, const std::string& text) {
    return "Date: 261220/0217Z\r\nMessage-ID: 102_JA1XYZ\r\nX-msgtype: P\r\n"
           "From: JA1ABC@JA1XYZ.#13.JPN.AS\r\nTo: " +
           to + "\r\nSubject: " + subject + "\r\n\r\n" + text + "/EX\r\n";
  };
  for (const char* example : {"station", "fbb"}) {
    SCOPED_TRACE(example);
    testkit::ScratchDir work;
    const std::string station = work / "station";
    fs::copy(testkit::SourceDir() + "/examples/" + example, station, fs::copy_options::recursive);
    const std::vector<std::string> values = ValueLines(testkit::ReadFile(station + "/KRV.SV"));
    ASSERT_GE(values.size(), 9u);
    for (std::size_t index : {2u, 3u, 8u})
      testkit::MakeDir(station + "/" + HostPath(values[index]));
    const std::string vacation = station + "/" + HostPath(values[0]);
    const std::string files = station + "/" + HostPath(values[1]);
    testkit::MakeDir(fs::path(vacation).parent_path().string());
    testkit::WriteFile(vacation, message("JA1VAC@JA1VAC", "Are you coming?\r\n"));
    testkit::WriteFile(files, message("JA1SRV@JA1SRV", "H\r\nI\r\nW\r\nWA\r\nF\r\n"));

    testkit::RunOptions options;
    options.cwd = station;
    const testkit::RunResult run = testkit::Run(testkit::Program("krv-server"), {}, options);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string out_dir = station + "/" + HostPath(values[3]);
    int replies = 0;
    for (const std::string& name : testkit::ListDir(out_dir)) {
      if (name.rfind("server.", 0) != 0) continue;
      ++replies;
      const std::string reply = testkit::ReadFile(out_dir + "/" + name);
      for (const std::string& line : testkit::LinesOf(reply)) {
        EXPECT_LT(line.size(), 79u) << name << ": " << line;
      }
    }
    EXPECT_GE(replies, 6) << run.out;  // vacation, help, information, two lists, invoice
  }
}

TEST(Install, DestdirStagesUnderItsRoot) {
  testkit::ScratchDir stage;
  const std::string prefix = "/opt/krv-install-test";
  const testkit::RunResult install = Install(prefix, stage.path());
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
  ExpectPackageUnder(stage.path() + prefix);
  EXPECT_FALSE(testkit::Exists(prefix));
}

}  // namespace

}  // namespace krv
