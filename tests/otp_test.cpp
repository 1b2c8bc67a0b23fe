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
    // Refused, the line meant for the file is dropped, never carried out.
    EXPECT_EQ(results, written ? CrLf({"U up.txt ********:", "  Done...", ""})
                               : CrLf({"U up.txt ********:", "  E7", ""}));
    return written;
  }

  // One run on `messages`, the clock moved by `shift` seconds; the result
  // lines of each invoice in turn.
  std::vector<std::string> SendAll(const std::vector<testkit::Message>& messages, long shift = 0,
                                   testkit::RunResult* result = nullptr) const {
    std::filesystem::remove_all(dir / "out");
    testkit::MakeDir(dir / "out");
    File("fs.in", testkit::Mail(messages));
    testkit::RunOptions options;
    options.env["COMSPEC"] = "/bin/sh";
    options.env["KRV_TEST_CLOCK_SHIFT"] = std::to_string(shift);
    const testkit::RunResult r = Run({}, options);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    if (result != nullptr) *result = r;
    std::vector<std::string> invoices;
    for (int n = 1; n < 10; ++n) {
      const std::string name = "out/server.00" + std::to_string(n);
      if (!Has(name)) break;
      const std::string invoice = Read(name);
      const std::size_t head = invoice.find("\r\n");
      const std::size_t tail = invoice.rfind("#END\r\n");
      if (head != std::string::npos && tail != std::string::npos)
        invoices.push_back(invoice.substr(head + 2, tail - head - 2));
    }
    return invoices;
  }

  testkit::RunResult Otp(const std::vector<std::string>& args, long shift = 0) const {
    testkit::RunOptions options;
    options.cwd = dir.path();
    options.env["KRV_TEST_CLOCK_SHIFT"] = std::to_string(shift);
    return testkit::Run(testkit::Program("krv-otp"), args, options);
  }
};

testkit::Message From(const std::string& call, const testkit::Lines& body) {
  testkit::Message m;
  m.from = call + "@JA1XYZ";
  m.to = "FILESRV@JA1XYZ";
  m.body = body;
  return m;
}

// The log's refusal lines, without their time: «JA1SOP wrong».
std::vector<std::string> Refusals(const std::string& log) {
  std::vector<std::string> lines;
  const std::string prefix = "    OTP refused: ";
  for (const std::string& line : testkit::LinesOf(log)) {
    if (line.rfind(prefix, 0) != 0) continue;
    const std::string rest = line.substr(prefix.size());
    // «JA1SOP 2027/01/04 15:40:52 wrong»: the date and time are two words.
    const std::size_t call = rest.find(' ');
    const std::size_t time = rest.find(' ', rest.find(' ', call + 1) + 1);
    EXPECT_EQ(rest.substr(call + 5, 1), "/") << line;
    lines.push_back(rest.substr(0, call) + rest.substr(time));
  }
  return lines;
}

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

// A wrong guess first in the run shuts U and "!", but the sysop's code
// after it is still spent: whoever heard it cannot use it in a later run.
// A code typed in two groups is read as one and masked whole.
TEST(OneTimePasswords, ACodeAfterAWrongGuessIsRefusedAndSpent) {
  Station s;
  s.config.log = "YES";
  s.WriteConfig();
  s.Codes(kRfcLine);
  const std::string grouped = std::string(kRfc[1]).substr(0, 3) + " " + (kRfc[1] + 3);
  EXPECT_EQ(
      s.SendAll({From("JA9BAD", {"! touch_bad 123456"}),
                 From("JA1SOP", {"! touch_ran " + grouped, "U up.txt " + std::string(kRfc[2])}),
                 From("JA1SOP", {"! touch_ran " + std::string(kRfc[3])})}),
      (std::vector<std::string>{
          CrLf({"! touch_bad ********:", "  E7", ""}),
          CrLf({"! touch_ran ********:", "  E7", "", "U up.txt ********:", "  E7", ""}),
          CrLf({"! touch_ran ********:", "  E7", ""})}));
  EXPECT_FALSE(s.Has("ran"));
  EXPECT_FALSE(s.Has("up.txt"));
  const std::string log = s.Read("LOG.SV");
  EXPECT_FALSE(Contains(log, kRfc[1] + 3)) << log;
  EXPECT_FALSE(Contains(log, std::string(kRfc[1]).substr(0, 3) + " ")) << log;
  EXPECT_EQ(Refusals(log),
            (std::vector<std::string>{"JA9BAD no-line", "JA1SOP shut, code spent",
                                      "JA1SOP shut, code spent", "JA1SOP shut, code spent"}));

  // The next run: those codes are spent; the one after them works.
  testkit::RunResult r;
  EXPECT_EQ(s.SendAll({From("JA1SOP", {"! touch_ran " + std::string(kRfc[3]),
                                       "! touch_ran " + std::string(kRfc[4])})},
                      0, &r),
            (std::vector<std::string>{
                CrLf({"! touch_ran ********:", "  E7", "", "! touch_ran ********:", "  E7", ""})}));
  EXPECT_FALSE(s.Has("ran"));
  EXPECT_TRUE(Contains(r.err, "already used or skipped")) << r.err;
  EXPECT_EQ(
      s.SendAll({From("JA1SOP", {"! touch_ran " + std::string(kRfc[5])})}),
      (std::vector<std::string>{CrLf({"! touch_ran ********:", "  Done...", "  E5", "", ""})}));
  EXPECT_TRUE(s.Has("ran"));
}

// Wrong codes across runs, the clock moved: three come free, then the
// callsign's codes are looked at once an hour, then once in two hours; a
// code sent while it waits is spent and counts for nothing, and the right
// code looked at ends the wait.
TEST(OneTimePasswords, WrongCodesThrottleTheCallsignAcrossRuns) {
  Station s;
  s.config.log = "YES";
  s.WriteConfig();
  s.Codes(kRfcLine);
  const auto bang = [&](const std::string& code, long shift) {
    const std::vector<std::string> invoices =
        s.SendAll({From("JA1SOP", {"! touch_ran " + code})}, shift);
    return invoices.size() == 1 && Contains(invoices[0], "Done...");
  };
  const long h = 3600;
  const struct {
    std::string code;
    long shift;
    bool accepted;
    const char* logged;
  } steps[] = {
      {"000000", 0, false, " wrong"},
      {"000001", 300, false, " wrong"},
      {"000002", 600, false, " wrong"},  // the third: now an hour's wait
      {kRfc[0], 900, false, " throttled, code spent"},
      {"000003", 1200, false, " throttled"},
      {"000004", 600 + h, false, " wrong"},  // looked at after the hour: now two hours
      {kRfc[1], 600 + 2 * h, false, " throttled, code spent"},
      {kRfc[2], 600 + 3 * h + 60, true, nullptr},
      {"000005", 600 + 3 * h + 300, false, " wrong"},  // free again
  };
  std::vector<std::string> logged;
  for (const auto& step : steps) {
    EXPECT_EQ(bang(step.code, step.shift), step.accepted) << step.code << " at " << step.shift;
    if (step.logged != nullptr) logged.push_back(std::string("JA1SOP") + step.logged);
  }
  EXPECT_EQ(Refusals(s.Read("LOG.SV")), logged);
  EXPECT_TRUE(s.Has("ran"));

  // The status tells of a wait while there is one.
  for (const char* code : {"000006", "000007"}) EXPECT_FALSE(bang(code, 600 + 3 * h + 600));
  const testkit::RunResult status = s.Otp({"status"}, 600 + 3 * h + 900);
  EXPECT_TRUE(Contains(status.out, "; 3 wrong in a row, its codes looked at again in 55 min\n"))
      << status.out;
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
  const testkit::ScratchDir home;
  const std::string png = home / "qr.png";
  const testkit::RunResult init = s.Otp({"init", "ja1sop", "--issuer", "JA1XYZ", "--png", png});
  ASSERT_EQ(init.exitCode, 0) << init.err;
  const std::string key = LineAfter(init.out, "key: ");
  const std::string uri = LineAfter(init.out, "otpauth://");
  ASSERT_EQ(key.size(), 32u) << init.out;
  EXPECT_EQ(uri, "hotp/JA1XYZ:JA1SOP?secret=" + key + "&issuer=JA1XYZ&counter=0");
  EXPECT_EQ(std::filesystem::status(s.dir / "KRV.OTP").permissions(), std::filesystem::perms(0600));
  EXPECT_EQ(std::filesystem::status(png).permissions(), std::filesystem::perms(0600));
  EXPECT_FALSE(Contains(s.Otp({"status"}).out, key));
  // The terminal's QR code, the last thing shown, fits 24 lines with the
  // line above it.
  const std::string qr = init.out.substr(init.out.find("SHA1):\n") + 7);
  EXPECT_LE(testkit::LinesOf(qr).size(), 23u) << qr;

  const testkit::RunResult image = testkit::Run(zbarimg, {"-q", "--raw", png}, {});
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
  // The list names the station.
  EXPECT_TRUE(Contains(s.Otp({"list", "JA1SOP", "1"}).out, "for U and ! at JA1XYZ (KRV-Server)"));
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

// Eight digits: oathtool's codes of liboath's HOTP/E/8 line work, and the
// status gives the yearly chance of both lengths.
TEST(OneTimePasswords, EightDigitCodesAndTheGuessersYearlyChance) {
  Station s;
  ASSERT_EQ(s.Otp({"init", "--digits", "8", "--issuer", "JA1XYZ", "JA1SOP"}).exitCode, 0);
  EXPECT_EQ(s.Read("KRV.OTP").find("HOTP/E/8\tJA1SOP\t"), s.Read("KRV.OTP").find('\n') + 1);
  const std::string code = LineAfter(s.Otp({"list", "JA1SOP", "1"}).out, "       0  ");
  ASSERT_EQ(code.size(), 8u);
  EXPECT_FALSE(s.Upload("JA1SOP", code.substr(0, 6)));
  EXPECT_TRUE(s.Upload("JA1SOP", code.substr(0, 4) + " " + code.substr(4)));
  s.Codes(s.Read("KRV.OTP") + "HOTP JA2ABC - 3132333435363738393031323334353637383930\n");
  const testkit::RunResult status = s.Otp({"status"});
  EXPECT_EQ(status.exitCode, 0);
  EXPECT_TRUE(Contains(status.out, "a year: with 6 digits a chance of 1 in 270 (0.37 %) a year.\n"))
      << status.out;
  EXPECT_TRUE(Contains(status.out, "with 8 digits a chance of 1 in 26955 (0.0037 %) a year.\n"))
      << status.out;
}

// status ends with 1 whenever no callsign can authenticate, and warns.
TEST(OneTimePasswords, StatusEndsWithOneWhenNoCallsignCanAuthenticate) {
  const struct {
    std::string file;
    mode_t mode;
    int exitCode;
    std::string says;
  } cases[] = {
      {"", 0, 0, "KRV.OTP: none"},
      {kRfcLine, 0600, 0, "JA1SOP     next code: counter 0, none used yet; 6 digits\n"},
      {kRfcLine, 0640, 1, "can be read or changed by others"},
      {"# only a comment\n", 0600, 1, "No callsign can authenticate"},
      {"HOTP/T30 JA1SOP - 3132\n", 0600, 1, "No callsign can authenticate"},
      {std::string(kRfcLine) + kRfcLine, 0600, 0, "warning: two lines of JA1SOP"},
      {"HOTP JA1SOP - 31323334\n", 0600, 0, "warning: the secret of JA1SOP is 32 bits"},
  };
  for (const auto& c : cases) {
    Station s;
    if (!c.file.empty()) s.Codes(c.file, c.mode);
    const testkit::RunResult r = s.Otp({"status"});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.file << r.out;
    EXPECT_TRUE(Contains(r.out, c.says)) << r.out;
  }
  // Root may read another user's KRV.OTP; the server run as that user
  // could not use one root made.
  if (::geteuid() == 0) {
    Station s;
    s.Codes(kRfcLine);
    ASSERT_EQ(::chown((s.dir / "KRV.OTP").c_str(), 65534, 65534), 0);
    EXPECT_TRUE(Contains(s.Otp({"status"}).out, "warning: KRV.OTP belongs to user id 65534"));
  }
  // --check gives the same warnings.
  Station s;
  s.Codes(std::string(kRfcLine) + "HOTP ja1sop - 3132\n");
  const testkit::RunResult check = s.Run({"--check"}, {});
  EXPECT_TRUE(Contains(check.out, "KRV.OTP: warning: two lines of ja1sop")) << check.out;
}

TEST(OneTimePasswords, VerifySpendsNothingAndRemoveEndsACallsignsCodes) {
  Station s;
  s.Codes(std::string(kRfcLine) + "HOTP JA2ABC - 3132333435363738393031323334353637383930\n");
  const struct {
    std::vector<std::string> args;
    int exitCode;
  } steps[] = {
      {{"verify", "JA1SOP", kRfc[0]}, 0},  {{"verify", "JA1SOP", "755 224"}, 0},
      {{"verify", "JA1SOP", kRfc[0]}, 0},  // still good: nothing was spent
      {{"verify", "JA1SOP", "123456"}, 1}, {{"verify", "JA9NOL", kRfc[0]}, 1},
      {{"remove", "ja1sop"}, 0},           {{"verify", "JA1SOP", kRfc[0]}, 1},
      {{"remove", "JA1SOP"}, 1},           {{"verify", "JA2ABC", kRfc[9]}, 0},
  };
  std::string before = s.Read("KRV.OTP");
  for (const auto& step : steps) {
    const testkit::RunResult r = s.Otp(step.args);
    EXPECT_EQ(r.exitCode, step.exitCode) << step.args[0] << " " << step.args[1] << r.out << r.err;
    EXPECT_FALSE(Contains(r.out + r.err, "313233")) << "a secret is shown";
    if (step.args[0] == "remove" && r.exitCode == 0) before = s.Read("KRV.OTP");
    EXPECT_EQ(s.Read("KRV.OTP"), before);
  }
  EXPECT_FALSE(Contains(s.Read("KRV.OTP"), "JA1SOP"));
  EXPECT_FALSE(s.Has("KRV.OTW")) << "verify counts no wrong code";
  EXPECT_FALSE(s.Upload("JA1SOP", kRfc[0]));
  EXPECT_TRUE(s.Upload("JA2ABC", kRfc[0]));
}

// The QR image holds the secret: it never replaces a file and never goes
// into the station folder (nor one below it, where a file area may be).
TEST(OneTimePasswords, ThePngNeverReplacesAFileNorGoesIntoTheStation) {
  Station s;
  testkit::MakeDir(s.dir / "files");
  const testkit::ScratchDir home;
  testkit::WriteFile(home / "old.png", "mine");
  for (const std::string& png :
       {std::string("KRV.SV"), std::string("qr.png"), s.dir / "files/qr.png", home / "old.png",
        s.dir / "../" + std::filesystem::path(s.dir.path()).filename().string() + "/q.png"}) {
    const std::string config = s.Read("KRV.SV");
    const testkit::RunResult r = s.Otp({"init", "--png", png, "JA1SOP"});
    EXPECT_EQ(r.exitCode, 1) << png << r.err;
    EXPECT_EQ(s.Read("KRV.SV"), config);
    EXPECT_FALSE(s.Has("KRV.OTP")) << png;
    EXPECT_FALSE(s.Has("qr.png"));
  }
  EXPECT_EQ(testkit::ReadFile(home / "old.png"), "mine");
  EXPECT_EQ(s.Otp({"init", "--png", home / "new.png", "JA1SOP"}).exitCode, 0);
  EXPECT_TRUE(testkit::Exists(home / "new.png"));
}

// Bound codes from krv-otp sign on the sysop's own copy of the line to the
// server: good for exactly their command (and an upload's lines), and a
// plain code from a bound callsign is refused and spent.
TEST(OneTimePasswords, ABoundCodeWorksForItsOwnCommandOnly) {
  Station s;
  ASSERT_EQ(s.Otp({"init", "--bound", "JA1SOP"}).exitCode, 0);
  EXPECT_EQ(s.Read("KRV.OTP").find("OCRA-1:HOTP-SHA1-6:C-QH64\tJA1SOP\t") == std::string::npos,
            false);
  const testkit::ScratchDir home;  // the sysop's computer
  testkit::WriteFile(home / "KRV.OTP", s.Read("KRV.OTP"));
  ::chmod((home / "KRV.OTP").c_str(), 0600);
  testkit::WriteFile(home / "help.txt", "line one\nH\n");
  const auto sign = [&](const std::vector<std::string>& args) {
    testkit::RunOptions options;
    options.cwd = home.path();
    std::vector<std::string> all = {"sign", "JA1SOP"};
    all.insert(all.end(), args.begin(), args.end());
    const testkit::RunResult r = testkit::Run(testkit::Program("krv-otp"), all, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return testkit::LinesOf(r.out).at(0);
  };
  // Never at the station: it would spend the code it makes.
  EXPECT_EQ(s.Otp({"sign", "JA1SOP", "! touch_ran"}).exitCode, 1);
  const std::string ran = sign({"! touch_ran"});
  const std::string code = ran.substr(ran.rfind(' ') + 1);
  ASSERT_EQ(ran, "! touch_ran " + code);
  const std::string upload = sign({"U up.txt", home / "help.txt"});
  const std::string uploadCode = upload.substr(upload.rfind(' ') + 1);

  // A listener racing the sysop with the same code and his own command.
  EXPECT_EQ(s.Send("JA1SOP", {"! touch_evil " + code}),
            CrLf({"! touch_evil ********:", "  E7", ""}));
  EXPECT_EQ(s.Otp({"verify", "JA1SOP", code, "! touch_ran"}).exitCode, 0);
  EXPECT_EQ(s.Send("JA1SOP", {ran}), CrLf({"! touch_ran ********:", "  Done...", "  E5", "", ""}));
  EXPECT_TRUE(s.Has("ran"));
  EXPECT_FALSE(s.Has("evil"));
  // The upload's code with other lines is refused; with its own it works.
  EXPECT_EQ(s.Send("JA1SOP", {upload, "line two", "H"}), CrLf({"U up.txt ********:", "  E7", ""}));
  EXPECT_FALSE(s.Has("up.txt"));
  EXPECT_EQ(s.Send("JA1SOP", {upload, "line one", "H"}),
            CrLf({"U up.txt ********:", "  Done...", ""}));
  EXPECT_EQ(s.Read("up.txt"), CrLf({"line one", "H"}));
  EXPECT_NE(uploadCode, code);

  // A plain code of the next counter: refused, and spent.
  const std::string line = s.Read("KRV.OTP");
  const std::size_t hex = line.find("\t-\t") + 3;
  testkit::RunResult plain;
  const std::string oathtool = OnPath("oathtool");
  if (oathtool.empty()) GTEST_SKIP() << "oathtool not installed";
  plain = testkit::Run(oathtool, {"--hotp", line.substr(hex, 40), "-c", "2"}, {});
  const std::string plainCode = plain.out.substr(0, 6);
  EXPECT_EQ(s.Send("JA1SOP", {"! touch_plain " + plainCode}),
            CrLf({"! touch_plain ********:", "  E7", ""}));
  EXPECT_FALSE(s.Has("plain"));
  EXPECT_EQ(s.Send("JA1SOP", {sign({"! touch_late"})}),
            CrLf({"! touch_late ********:", "  E7", ""}))
      << "counter 2 was spent by the plain code";
}

}  // namespace

}  // namespace krv
