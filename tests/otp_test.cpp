// End-to-end runs of one-time passwords: krv-server's U and "!" with a
// KRV.OTP in the station, and krv-otp, the operator's tool, checked against
// independent clients (oathtool for the codes, zbarimg for the QR image).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testkit/run.h"

namespace krv {

namespace {

using testkit::CrLf;

constexpr const char* kRfcLine = "HOTP JA1SOP - 3132333435363738393031323334353637383930\n";
// RFC 4226, Appendix D: the codes of counters 0 to 9 of the secret
// "12345678901234567890".
const char* const kRfc[] = {"755224", "287082", "359152", "969429", "338314",
                            "254676", "287922", "162583", "399871", "520489"};

struct Station : testkit::Station {
  Station() {
    for (const char* d : {"out", "spool", "hold"}) testkit::MakeDir(dir / d);
    File("INVOICE.SV", CrLf({"#INVOICE", "$C", "#END"}));
    for (const char* name : {"LIST.SV", "HELP.SV", "INFO.SV", "FILE.SV", "VACATION.SV"})
      File(name, CrLf({"#T"}));
    WriteConfig();  // the clear password Zq9pass
  }

  void Codes(const std::string& text, mode_t mode = 0600) const {
    File("KRV.OTP", text);
    EXPECT_EQ(::chmod((dir / "KRV.OTP").c_str(), mode), 0);
  }

  // One run on one message from `from`; the invoice's result lines.
  std::string Send(const std::string& from, const testkit::Lines& body,
                   testkit::RunResult* result = nullptr) const {
    std::filesystem::remove_all(dir / "out");
    testkit::MakeDir(dir / "out");
    testkit::Message m;
    m.from = from + "@JA1XYZ";
    m.to = "FILESRV@JA1XYZ";
    m.body = body;
    File("fs.in", testkit::Mail({m}));
    testkit::RunOptions options;
    options.env["COMSPEC"] = "/bin/sh";
    const testkit::RunResult r = Run({}, options);
    if (result != nullptr) *result = r;
    const std::string invoice = testkit::ReadFile(dir / "out/server.001");
    const std::size_t head = invoice.find("\r\n");
    const std::size_t tail = invoice.rfind("#END\r\n");
    if (head == std::string::npos || tail == std::string::npos) return "<no invoice>";
    return invoice.substr(head + 2, tail - head - 2);
  }

  // A U of `word` from `from`: true when the file was written.
  bool Upload(const std::string& from, const std::string& word,
              testkit::RunResult* result = nullptr) const {
    std::filesystem::remove(dir / "up.txt");
    const std::string results = Send(from, {"U up.txt " + word, "hello"}, result);
    const bool written = Has("up.txt");
    // Refused, the line meant for the file is read as a command (help).
    EXPECT_EQ(results, written ? CrLf({"U up.txt ********:", "  Done...", ""})
                               : CrLf({"U up.txt ********:", "  E7", "", "hello:", "  E0", ""}));
    return written;
  }

  testkit::RunResult Otp(const std::vector<std::string>& args) const {
    testkit::RunOptions options;
    options.cwd = dir.path();
    return testkit::Run(testkit::Program("krv-otp"), args, options);
  }
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The line of `text` that begins with `prefix`, without the prefix.
std::string LineAfter(const std::string& text, const std::string& prefix) {
  for (const std::string& line : testkit::LinesOf(text))
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  return "";
}

std::string OnPath(const std::string& name) {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    const std::string path = std::string(dir) + "/" + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// Each step runs on what the runs before it left in KRV.OTP.
TEST(OneTimePasswords, EachRfcCodeWorksOnceAndOnlyAheadOfTheCounter) {
  Station s;
  s.Codes(kRfcLine);
  const struct {
    const char* from;
    std::string word;
    bool accepted;
  } steps[] = {
      {"JA1SOP", kRfc[0], true},     // the code of counter 0
      {"JA1SOP", kRfc[0], false},    // the same code, heard and sent again
      {"JA1SOP", kRfc[5], true},     // five ahead: within the window
      {"JA1SOP", kRfc[3], false},    // skipped over, so spent
      {"JA1SOP", "Zq9pass", false},  // KRV.SV's clear password
      {"JA9NOL", kRfc[6], false},    // a callsign without a line
      {"ja1sop", kRfc[6], true},
  };
  for (const auto& step : steps) {
    testkit::RunResult r;
    EXPECT_EQ(s.Upload(step.from, step.word, &r), step.accepted) << step.from << " " << step.word;
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_FALSE(Contains(r.err + r.out, step.word)) << "the word is shown: " << r.err;
  }
  EXPECT_TRUE(Contains(s.Read("KRV.OTP"), "\t6\t287922\t"));
}

// A spent code is the run's one wrong guess: the fresh code after it in
// the same run is not even compared, so it is still good in the next run.
TEST(OneTimePasswords, ASpentCodeShutsUAndBangForTheRun) {
  Station s;
  s.Codes(kRfcLine);
  ASSERT_TRUE(s.Upload("JA1SOP", kRfc[0]));
  EXPECT_EQ(
      s.Send("JA1SOP", {"U up.txt " + std::string(kRfc[0]), "! touch_ran " + std::string(kRfc[1])}),
      CrLf({"U up.txt ********:", "  E7", "", "! touch_ran ********:", "  E7", ""}));
  EXPECT_FALSE(s.Has("ran"));
  EXPECT_EQ(s.Send("JA1SOP", {"! touch_ran " + std::string(kRfc[1])}),
            CrLf({"! touch_ran ********:", "  Done...", "  E5", "", ""}));
  EXPECT_TRUE(s.Has("ran"));
}

// The command kills the server (the script runs in the interpreter that
// the server started, so $PPID is the server): the counter was on disk
// before it ran, so the next run, which reads the same message again,
// refuses the code.
TEST(OneTimePasswords, AKillAfterTheCounterUpdateLeavesTheCodeSpent) {
  Station s;
  s.Codes(kRfcLine);
  s.File("die.sh", "echo x >>ran\nkill -9 $PPID\n");
  testkit::RunResult r;
  const testkit::Lines body = {"! ._./die.sh " + std::string(kRfc[0])};
  s.Send("JA1SOP", body, &r);
  ASSERT_EQ(r.exitCode, 128 + 9) << r.out << r.err;
  ASSERT_EQ(s.Read("ran"), "x\n");
  EXPECT_TRUE(s.Has("fs.in"));
  EXPECT_EQ(s.Send("JA1SOP", body, &r), CrLf({"! ._./die.sh ********:", "  E7", ""}));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(s.Read("ran"), "x\n");
}

TEST(OneTimePasswords, AFileOthersMayReadRefusesEveryCode) {
  Station s;
  s.Codes(kRfcLine, 0640);
  testkit::RunResult r;
  EXPECT_EQ(s.Send("JA1SOP",
                   {"! touch_ran " + std::string(kRfc[0]), "U up.txt " + std::string(kRfc[1])}, &r),
            CrLf({"! touch_ran ********:", "  E7", "", "U up.txt ********:", "  E7", ""}));
  EXPECT_FALSE(s.Has("ran"));
  EXPECT_TRUE(Contains(r.err, "KRV.OTP can be read or changed by others (mode 0640)")) << r.err;
  EXPECT_EQ(s.Read("KRV.OTP"), kRfcLine);  // nothing spent

  testkit::RunOptions options;
  const testkit::RunResult check = s.Run({"--check"}, options);
  EXPECT_EQ(check.exitCode, 2);
  EXPECT_TRUE(Contains(check.out, "KRV.OTP: error: can be read or changed by others")) << check.out;

  ASSERT_EQ(::chmod((s.dir / "KRV.OTP").c_str(), 0600), 0);
  EXPECT_TRUE(s.Upload("JA1SOP", kRfc[0]));
}

TEST(OneTimePasswords, TheCheckSaysForWhomAndWarnsOfTheUnusedClearPassword) {
  Station s;
  s.Codes(std::string("# sysops\n") + kRfcLine +
          "HOTP JA2ABC - 3132333435363738393031323334353637383930 4 338314\n");
  testkit::RunOptions options;
  testkit::RunResult r = s.Run({"--check"}, options);
  EXPECT_TRUE(Contains(r.out,
                       "KRV.OTP: one-time passwords on: U and ! take a code, never KRV.SV's "
                       "password, from JA1SOP (next counter 0), "
                       "JA2ABC (next counter 5)\n"))
      << r.out;
  EXPECT_TRUE(Contains(r.out, "KRV.OTP: warning: KRV.SV still holds a clear password")) << r.out;
  EXPECT_FALSE(Contains(r.out, "313233")) << "the secret is shown";

  s.config.password = "";
  s.WriteConfig();
  r = s.Run({"--check"}, options);
  EXPECT_FALSE(Contains(r.out, "clear password")) << r.out;
}

// With one-time passwords on and no clear password, "!" still runs: the
// check still needs the spool and COMSPEC, and does not call U and ! refused.
TEST(OneTimePasswords, TheCheckCountsThemForTheSpoolAndComspec) {
  Station s;
  s.config.password = "";
  s.config.spoolDir = "nospool/";
  s.WriteConfig();
  s.Codes(kRfcLine);
  testkit::RunOptions options;
  options.env["COMSPEC"] = testkit::kUnset;
  const testkit::RunResult r = s.Run({"--check"}, options);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(Contains(r.out, "\nKRV.SV:3: error: spool directory \"nospool/\" does not exist\n"))
      << r.out;
  EXPECT_TRUE(Contains(r.out, "\nCOMSPEC: error: unset")) << r.out;
  EXPECT_TRUE(Contains(r.out,
                       "\nKRV.SV: password: unset, U and ! take one-time passwords from "
                       "KRV.OTP\n"))
      << r.out;
  EXPECT_FALSE(Contains(r.out, "are refused")) << r.out;
}

// The operator's set-up: krv-otp init, then codes from an independent
// client, oathtool, and the QR image read back by zbarimg.
TEST(OneTimePasswords, InitMakesASecretThatOathtoolAndZbarimgAgreeWith) {
  const std::string oathtool = OnPath("oathtool");
  const std::string zbarimg = OnPath("zbarimg");
  if (oathtool.empty() || zbarimg.empty()) GTEST_SKIP() << "oathtool or zbarimg not installed";
  Station s;
  const testkit::RunResult init = s.Otp({"init", "ja1sop", "--png", "qr.png"});
  ASSERT_EQ(init.exitCode, 0) << init.err;
  const std::string key = LineAfter(init.out, "key: ");
  const std::string uri = LineAfter(init.out, "otpauth://");
  ASSERT_EQ(key.size(), 32u) << init.out;
  EXPECT_EQ(uri, "hotp/KRV-Server:JA1SOP?secret=" + key +
                     "&issuer=KRV-Server&algorithm=SHA1&digits=6&counter=0");
  for (const char* name : {"KRV.OTP", "qr.png"})
    EXPECT_EQ(std::filesystem::status(s.dir / name).permissions(), std::filesystem::perms(0600))
        << name;
  EXPECT_FALSE(Contains(s.Otp({"status"}).out, key));

  const testkit::RunResult image = testkit::Run(zbarimg, {"-q", "--raw", s.dir / "qr.png"}, {});
  EXPECT_EQ(image.out, "otpauth://" + uri + "\n");

  const auto code = [&](int counter) {
    const testkit::RunResult r =
        testkit::Run(oathtool, {"--hotp", "-b", key, "-c", std::to_string(counter)}, {});
    EXPECT_EQ(r.exitCode, 0);
    return r.out.substr(0, 6);
  };
  EXPECT_TRUE(s.Upload("JA1SOP", code(0)));
  EXPECT_TRUE(s.Upload("JA1SOP", code(3)));
  EXPECT_FALSE(s.Upload("JA1SOP", code(2)));
  // What list prints is what the client makes.
  const testkit::RunResult list = s.Otp({"list", "JA1SOP", "2"});
  EXPECT_TRUE(Contains(list.out, "       4  " + code(4) + "\n       5  " + code(5) + "\n"))
      << list.out;

  // A second init would lock the phone out: it needs --replace.
  const std::string before = s.Read("KRV.OTP");
  EXPECT_EQ(s.Otp({"init", "JA1SOP"}).exitCode, 1);
  EXPECT_EQ(s.Read("KRV.OTP"), before);
  EXPECT_EQ(s.Otp({"init", "--replace", "JA1SOP"}).exitCode, 0);
  EXPECT_NE(s.Read("KRV.OTP"), before);
}

TEST(OneTimePasswords, ResyncFindsTwoCodesInARowAndStatusShowsTheCounter) {
  Station s;
  s.Codes(kRfcLine);
  EXPECT_EQ(s.Otp({"resync", "JA1SOP", kRfc[8], kRfc[7]}).exitCode, 1);  // not in a row
  EXPECT_EQ(s.Read("KRV.OTP"), kRfcLine);
  const testkit::RunResult r = s.Otp({"resync", "JA1SOP", kRfc[7], kRfc[8]});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(s.Otp({"status"}).out, "JA1SOP     next code: counter 9, last used "));
  EXPECT_FALSE(s.Upload("JA1SOP", kRfc[8]));
  EXPECT_TRUE(s.Upload("JA1SOP", kRfc[9]));
  EXPECT_TRUE(Contains(s.Otp({"list", "JA1SOP", "1"}).out, "\n      10  ")) << "after counter 9";
}

TEST(OneTimePasswords, TheToolAnswersHelpVersionAndAWrongCommandLine) {
  Station s;
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string out;
  } cases[] = {
      {{"--help"}, 0, "Usage: krv-otp init"},
      {{"--version"}, 0, "krv-otp (KRV-Server) "},
      {{}, 2, ""},
      {{"frobnicate"}, 2, ""},
      {{"list", "JA1SOP"}, 2, ""},
      {{"list", "JA1SOP", "0"}, 2, ""},
      {{"init", "JA 1"}, 2, ""},
      {{"list", "JA1SOP", "3"}, 1, ""},  // no KRV.OTP yet
  };
  for (const auto& c : cases) {
    const testkit::RunResult r = s.Otp(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
  }
  EXPECT_FALSE(s.Has("KRV.OTP"));
}

// krv-otp changes KRV.OTP only under the station lock, which a run holds
// for its whole length.
TEST(OneTimePasswords, InitWaitsForTheStationLock) {
  Station s;
  const int fd = ::open((s.dir / "KRV.LCK").c_str(), O_RDONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  testkit::RunOptions options;
  options.cwd = s.dir.path();
  options.signal = SIGTERM;
  options.signalAfterMs = 300;
  const testkit::RunResult r =
      testkit::Run(testkit::Program("krv-otp"), {"init", "JA1SOP"}, options);
  ::close(fd);
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_TRUE(Contains(r.err, "waiting for the KRV-Server run to end")) << r.err;
  EXPECT_FALSE(s.Has("KRV.OTP"));
}

}  // namespace

}  // namespace krv
