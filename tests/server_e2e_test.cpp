// End-to-end runs of krv-server on small stations in temporary directories:
// the command line, the exit codes with their failure report, the log, the
// handling and deletion of input files, and vacation replies.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testkit/run.h"

namespace krv {

namespace {

using testkit::CrLf;
using testkit::Exists;
using testkit::ReadFile;
using testkit::RunResult;
using testkit::WriteFile;
using Lines = std::vector<std::string>;

const std::string kBanner = "KRV-Server v0.18a Copyright (C) 2026 The KRV-Server developers.\n";
// The console of a whole run that finds neither input file.
const std::string kNoMailRun = kBanner +
                               "Reading KRV.SV...done.\n"
                               "Vacation Server : No file (vac.in)...\n"
                               "File Server : No file (fs.in)...\n"
                               "KRV-Server terminated normally...\n";
const std::string kAbnormalEnd =
    "\aKRV-Server will be stop...\n"
    "Please tell VANDOR(es OSTREL) about this trouble with errorcode...\n"
    "You should remove a file '.\\STOP.SV' before restart it again.\n";

// The failure report; `cause` is the text of its Cause line, before the
// exit code.
std::string Report(int code, const std::string& cause) {
  return CrLf({"SP SYSOP", "KRV-Server is something wrong.",
               "Now, KRV-Server is stopping for something error.",
               "Please maintain your KRV-Server system.",
               "***Errorcode=" + std::to_string(code) + ".",
               "Cause: " + cause + " (exit code " + std::to_string(code) + ")", "/EX"});
}

// The test station's KRV.SV: DOS-style directories, the log on.
testkit::KrvSv StationConfig() {
  testkit::KrvSv c;
  c.comments = {"; test station"};
  c.spoolDir = "spool\\";
  c.outputDir = "out\\";
  c.maxErrors = "5";
  c.holdDir = "hold\\";
  c.log = "YES";
  for (int i = 0; i < 11; ++i) c.replies[i] = "reply " + std::to_string(i);
  c.password = "Secret42";
  return c;
}

// Every macro of a reply, so that one reply shows all the values it saw.
const Lines kVacationTemplate = {
    "SP $t @ $h < $f",
    "Re: $S",
    "[$F][$T][$H][$D][$I][$M][$L]",
    "c=$c m=$m s=$s e=$e l=$l r=$r d=[$d] v=$v $$t",
    "KRV-Server: test reply",
};

// The messages, to the station's SYSOP, as a mail file; each gets a date
// and a Message-ID of its own.
std::string MailToSysop(std::vector<testkit::Message> messages) {
  for (std::size_t i = 0; i < messages.size(); ++i) {
    messages[i].to = "JA1SOP@JA1SOP.#13";
    messages[i].date = "260301/0912Z";
    messages[i].messageId = std::to_string(i + 1) + "_TEST";
  }
  return testkit::Mail(messages);
}

using testkit::RegisterRecord;
using testkit::Today;

class ServerE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::MakeDir(dir_ / "out");
    WriteConfig(StationConfig());
    WriteFile(dir_ / "VACATION.SV", CrLf(kVacationTemplate));
  }

  void WriteConfig(const testkit::KrvSv& config) { WriteFile(dir_ / "KRV.SV", config.Text()); }
  std::string Path(const std::string& name) const { return dir_ / name; }

  RunResult Server(const Lines& args, const testkit::RunOptions& extra = {}) {
    testkit::RunOptions options = extra;
    options.cwd = dir_.path();
    options.env["COMSPEC"] = "/bin/sh";
    return testkit::Run(testkit::Program("krv-server"), args, options);
  }

  testkit::ScratchDir dir_;
};

TEST_F(ServerE2eTest, DisplayModeEndsAtOnce) {
  const std::string heading =
      "*** KRV-Server Display mode ***\n"
      "  Callsign___First____Last___Mail_Server__Total___Attr_\n";
  const std::string closing = "  -----------------------------------------------------\n";
  WriteFile(Path("USER.SV"), RegisterRecord("JA1ABC", 1, 4, "250101", "250202", 1) +
                                 RegisterRecord("EXCL", 0, 0, "250303", "250303", 2));
  const std::string display = heading +
                              "    JA1ABC  250101  250202      1      4      5   I\n"
                              "      EXCL  250303  250303      0      0      0   EX\n" +
                              closing;
  // No banner, no configuration: a missing KRV.SV does not matter.
  ::unlink(Path("KRV.SV").c_str());
  // The parameters are the words of the command line, however the shell
  // passed them: one argument may hold several, an empty one holds none.
  const Lines cases[] = {{"-L"},       {"-l"},    {"-N", "-L"}, {"-n", "-l"},
                         {"-L", "-X"}, {"-N -L"}, {"", "-L"},   {"\t-n\x01-l "}};
  for (const Lines& args : cases) {
    SCOPED_TRACE(args.size() == 1 ? args[0] : args[0] + " " + args[1]);
    const RunResult r = Server(args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, display);
    EXPECT_FALSE(Exists(Path("STOP.SV")));
    EXPECT_FALSE(Exists(Path("SYSOP.000")));
  }
  ::unlink(Path("USER.SV").c_str());
  const RunResult r = Server({"-L"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "*** KRV-Server Display mode ***\nNo file : USER.SV...\n");
}

TEST_F(ServerE2eTest, AbnormalParameterIsQuotedAsTyped) {
  struct Case {
    Lines args;
    std::string line;
    std::string parameter;  // as the cause quotes it: whole
  };
  // The line is a text like any other: cut after 255 characters.
  const std::string longParameter(300, 'x');
  const Case cases[] = {
      {{"-X", "-L"}, "Abnormal parameter '-X'...", "-X"},
      {{"-x"}, "Abnormal parameter '-x'...", "-x"},
      {{"-N", "/?"}, "Abnormal parameter '/?'...", "/?"},
      {{longParameter}, "Abnormal parameter '" + longParameter.substr(0, 235), longParameter},
      {{"-N\t-X"}, "Abnormal parameter '-X'...", "-X"},
      {{"", "-N -x -L"}, "Abnormal parameter '-x'...", "-x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 30));
    ::unlink(Path("STOP.SV").c_str());
    const RunResult r = Server(c.args);
    EXPECT_EQ(r.exitCode, 2);
    // Before the configuration: the report goes to the current directory.
    EXPECT_EQ(r.out, c.line + "\n" + kAbnormalEnd +
                         "Writing .\\SYSOP.000\nKRV-Server terminated abnormally.\n");
    EXPECT_EQ(ReadFile(Path("STOP.SV")), "");
    EXPECT_TRUE(Exists(Path("STOP.SV")));
    EXPECT_EQ(ReadFile(Path("SYSOP.000")), Report(2, "abnormal parameter '" + c.parameter + "'"));
  }
}

TEST_F(ServerE2eTest, EmptyArgumentsAreNoParameters) {
  const RunResult plain = Server({""});
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_EQ(plain.out, kNoMailRun);
  const RunResult quiet = Server({" ", "", "\t-N\r\n"});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_FALSE(Exists(Path("STOP.SV")));
}

TEST_F(ServerE2eTest, StopMarkerRefusesTheRun) {
  WriteFile(Path("STOP.SV"), "");
  WriteFile(Path("vac.in"), MailToSysop({{.from = "JA1ABC@JA1XYZ"}}));
  const RunResult r = Server({});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, kBanner + "Reading KRV.SV...done.\nWarning: A file(.\\STOP.SV) exists.\n" +
                       kAbnormalEnd +
                       "Writing out\\.\\SYSOP.000\nKRV-Server terminated abnormally.\n");
  EXPECT_EQ(ReadFile(Path("out/SYSOP.000")), Report(1, "stop marker .\\STOP.SV present"));
  EXPECT_TRUE(Exists(Path("vac.in")));
  // No start line: the run never began. The refusal is the log's last line.
  EXPECT_EQ(ReadFile(Path("LOG.SV")), "Cause: stop marker .\\STOP.SV present (exit code 1)\r\n");

  // Under "-N" the warning and the abnormal-end lines are still printed.
  const RunResult quiet = Server({"-N"});
  EXPECT_EQ(quiet.exitCode, 1);
  EXPECT_EQ(quiet.out, "Warning: A file(.\\STOP.SV) exists.\n" + kAbnormalEnd +
                           "Writing out\\.\\SYSOP.000\nKRV-Server terminated abnormally.\n");
}

TEST_F(ServerE2eTest, MissingOrFaultyConfiguration) {
  struct Case {
    const char* name;
    std::string config;  // empty: no KRV.SV
    bool readOnly;
    int code;
    std::string message;
    std::string outputDir;  // as read before the error: where the report goes
    std::string cause;
  };
  testkit::KrvSv faulty = StationConfig();
  faulty.maxVacation = "three";
  const Case cases[] = {
      {"missing", "", false, 1, "No file : KRV.SV...", "", "no configuration file KRV.SV"},
      {"read-only", StationConfig().Text(), true, 1, "No file : KRV.SV...", "",
       "the configuration file KRV.SV is read-only or not a file, so it counts as missing"},
      // Line 6: after the comment and four values.
      {"faulty number", faulty.Text(), false, 2, "Init file error at Max Vacation Messages...",
       "out\\", "KRV.SV:6: \"three\" is not a whole number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(Path("STOP.SV").c_str());
    ::unlink(Path("KRV.SV").c_str());
    if (!c.config.empty()) WriteFile(Path("KRV.SV"), c.config);
    if (c.readOnly) ::chmod(Path("KRV.SV").c_str(), 0444);
    const RunResult r = Server({});
    EXPECT_EQ(r.exitCode, c.code);
    EXPECT_EQ(r.out, kBanner + "Reading KRV.SV..." + c.message + "\n" + kAbnormalEnd + "Writing " +
                         c.outputDir + ".\\SYSOP.000\nKRV-Server terminated abnormally.\n");
    const std::string cause = c.cause + " (exit code " + std::to_string(c.code) + ")";
    EXPECT_EQ(r.err, "krv-server: " + cause + "\n");
    EXPECT_EQ(ReadFile(Path(c.outputDir.empty() ? "SYSOP.000" : "out/SYSOP.000")),
              Report(c.code, c.cause));
  }
}

TEST_F(ServerE2eTest, NoInputFilesAndTheLog) {
  const RunResult first = Server({});
  EXPECT_EQ(first.exitCode, 0);
  EXPECT_EQ(first.out, kNoMailRun);
  EXPECT_FALSE(Exists(Path("STOP.SV")));
  EXPECT_TRUE(testkit::ListDir(Path("out")).empty());
  const std::string log = ReadFile(Path("LOG.SV"));
  ASSERT_EQ(log.size(), 44u) << log;  // the start line only, with CR LF
  EXPECT_EQ(log.substr(0, 22), "KRV-Server running at ");
  EXPECT_EQ(log.substr(41), ":\r\n");

  // The second run appends its own start line.
  EXPECT_EQ(Server({"-N"}).exitCode, 0);
  const std::string both = ReadFile(Path("LOG.SV"));
  ASSERT_EQ(both.size(), 88u) << both;
  EXPECT_EQ(both.substr(0, 44), log);
  EXPECT_EQ(both.substr(44, 22), "KRV-Server running at ");
}

// Console lines that show a configured name are texts: cut after 255
// characters. The files themselves keep their whole names.
TEST_F(ServerE2eTest, LongNamesAreCutInConsoleLines) {
  testkit::KrvSv config = StationConfig();
  config.vacationInput = std::string(250, 'v');
  config.fileServerInput = std::string(250, 'f');
  WriteConfig(config);
  const RunResult r = Server({});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBanner + "Reading KRV.SV...done.\n" + "Vacation Server : No file (" +
                       std::string(228, 'v') + "\n" + "File Server : No file (" +
                       std::string(232, 'f') + "\nKRV-Server terminated normally...\n");

  // An output directory of 240 characters: the report is written under its
  // whole name, the line that names it is cut.
  const std::string outputDir(240, 'o');
  testkit::MakeDir(Path(outputDir));
  testkit::KrvSv longOutput = StationConfig();
  longOutput.outputDir = outputDir + "\\";
  WriteConfig(longOutput);
  WriteFile(Path("STOP.SV"), "");
  const RunResult stopped = Server({"-N"});
  EXPECT_EQ(stopped.exitCode, 1);
  const std::string writing = "Writing " + outputDir + "\\.\\SYSOP.000";
  EXPECT_EQ(stopped.out, "Warning: A file(.\\STOP.SV) exists.\n" + kAbnormalEnd +
                             writing.substr(0, 255) + "\nKRV-Server terminated abnormally.\n");
  EXPECT_EQ(ReadFile(Path(outputDir + "/SYSOP.000")), Report(1, "stop marker .\\STOP.SV present"));
}

// One run, both services: the File server continues the reply numbering of
// the Vacation server, and its first message starts from the values of the
// Vacation server's last one (here the subject, which it does not carry).
TEST_F(ServerE2eTest, BothServicesShareNumberingAndMessageValues) {
  WriteFile(Path("out/server.041"), "");
  WriteFile(Path("vac.in"),
            MailToSysop({{.from = "JA1ABC@JA1XYZ", .subject = "Trip", .body = {"away"}}}));
  WriteFile(Path("fs.in"),
            CrLf({"X-msgtype: P", "From: JA2DEF@JA2BBS", "To: FS@JA1SOP", "", "H", "/EX"}));
  WriteFile(Path("INVOICE.SV"), CrLf({"SP $t", "$C"}));
  WriteFile(Path("HELP.SV"), CrLf({"SP $t", "Re: $S", "$D"}));
  const RunResult r = Server({"-N"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(testkit::ListDir(Path("out")),
            (Lines{"server.041", "server.042", "server.043", "server.044"}));
  EXPECT_EQ(ReadFile(Path("out/server.043")).substr(0, 9), "SP JA2DEF") << "the invoice";
  EXPECT_EQ(ReadFile(Path("out/server.044")),
            CrLf({"SP JA2DEF", "Re: Trip", "260301/0912Z", "/EX"}));
  EXPECT_FALSE(Exists(Path("vac.in")));
  EXPECT_FALSE(Exists(Path("fs.in")));
}

TEST_F(ServerE2eTest, LogDisabledLeavesLogAlone) {
  testkit::KrvSv config = StationConfig();
  config.log = "NO";
  WriteConfig(config);
  WriteFile(Path("vac.in"), MailToSysop({{.from = "JA1ABC@JA1XYZ"}}));
  EXPECT_EQ(Server({"-N"}).exitCode, 0);
  EXPECT_FALSE(Exists(Path("LOG.SV")));
  WriteFile(Path("LOG.SV"), "old log\r\n");
  WriteFile(Path("vac.in"), MailToSysop({{.from = "JA1ABC@JA1XYZ"}}));
  EXPECT_EQ(Server({"-N"}).exitCode, 0);
  EXPECT_EQ(ReadFile(Path("LOG.SV")), "old log\r\n");
  EXPECT_EQ(testkit::ListDir(Path("out")).size(), 2u);
}

TEST_F(ServerE2eTest, SamePathForBothServices) {
  testkit::KrvSv config = StationConfig();
  config.fileServerInput = "vac.in";
  WriteConfig(config);
  WriteFile(Path("vac.in"), MailToSysop({{.from = "JA1ABC@JA1XYZ"}}));
  const RunResult r = Server({});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("Vacation Server is running...\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("File Server : No file (vac.in)...\n"), std::string::npos) << r.out;
  EXPECT_FALSE(Exists(Path("vac.in")));
  EXPECT_EQ(testkit::ListDir(Path("out")), Lines{"server.001"});
}

TEST_F(ServerE2eTest, ReadOnlyInputCountsAsMissing) {
  WriteFile(Path("vac.in"), MailToSysop({{.from = "JA1ABC@JA1XYZ"}}));
  ASSERT_EQ(::chmod(Path("vac.in").c_str(), 0444), 0);
  const RunResult r = Server({});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("Vacation Server : No file (vac.in)...\n"), std::string::npos) << r.out;
  EXPECT_TRUE(Exists(Path("vac.in")));
  EXPECT_TRUE(testkit::ListDir(Path("out")).empty());
}

TEST_F(ServerE2eTest, InputKeptWhenTheRunFails) {
  // Without its template the reply cannot be written: an unhandled failure
  // whose exit code is the errno (ENOENT), and the request stays for the
  // next run.
  ::unlink(Path("VACATION.SV").c_str());
  WriteFile(Path("vac.in"), MailToSysop({{.from = "JA1ABC@JA1XYZ"}}));
  const RunResult r = Server({"-N"});
  EXPECT_EQ(r.exitCode, ENOENT);
  EXPECT_EQ(r.out, kAbnormalEnd + "Writing out\\.\\SYSOP.000\nKRV-Server terminated abnormally.\n");
  EXPECT_TRUE(Exists(Path("vac.in")));
  EXPECT_TRUE(Exists(Path("STOP.SV")));
  EXPECT_EQ(ReadFile(Path("out/SYSOP.000")),
            Report(ENOENT, "cannot open the template: VACATION.SV: No such file or directory"));
  EXPECT_FALSE(Exists(Path("USER.SV")));
}

TEST_F(ServerE2eTest, BreakDuringARunEndsWith255) {
  // Many new senders: every reply rescans a growing register, so the run
  // lasts far longer than the moment the signal comes.
  std::vector<testkit::Message> messages;
  for (int i = 0; i < 20000; ++i) messages.push_back({.from = "S" + std::to_string(i) + "@BBS"});
  WriteFile(Path("vac.in"), MailToSysop(messages));
  testkit::RunOptions options;
  options.signalAfterMs = 300;
  options.signal = SIGTERM;
  const RunResult r = Server({"-N"}, options);
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(r.out, kAbnormalEnd + "Writing out\\.\\SYSOP.000\nKRV-Server terminated abnormally.\n");
  EXPECT_EQ(ReadFile(Path("out/SYSOP.000")), Report(255, "interrupted by SIGTERM"));
  EXPECT_TRUE(Exists(Path("STOP.SV")));
  EXPECT_TRUE(Exists(Path("vac.in")));
  // The log lines written before the break reach LOG.SV, up to the line of
  // the last reply made.
  std::string last_reply;  // the highest number: longer names first, then byte order
  for (const std::string& name : testkit::ListDir(Path("out"))) {
    if (name.rfind("server.", 0) != 0) continue;
    if (std::make_pair(name.size(), name) > std::make_pair(last_reply.size(), last_reply))
      last_reply = name;
  }
  ASSERT_FALSE(last_reply.empty());
  EXPECT_NE(ReadFile(Path("LOG.SV")).find("      VACATION.SV -> out\\" + last_reply + "\r\n"),
            std::string::npos)
      << last_reply;
}

// Blank lines after the last "/EX" (line ends, blanks and other bytes 1
// to 32, up to the end of the text or a Ctrl-Z) are no message: both
// services do exactly what they do without them.
TEST_F(ServerE2eTest, BlankLinesAfterTheLastMessageAreNoMessage) {
  WriteFile(Path("INVOICE.SV"), CrLf({"SP $t", "$C"}));
  WriteFile(Path("HELP.SV"), CrLf({"SP $t", "$D"}));
  const std::string vacation = MailToSysop({{.from = "JA1ABC@JA1XYZ"}});
  const std::string fileServer =
      CrLf({"X-msgtype: P", "From: JA2DEF@JA2BBS", "To: FS@JA1SOP", "", "H", "/EX"});
  struct Outcome {
    RunResult run;
    Lines replies;
    std::string reg;
    std::string log;  // without its start line, which holds the time
  };
  const auto run = [&](const std::string& trailer) {
    std::filesystem::remove_all(Path("out"));
    testkit::MakeDir(Path("out"));
    ::unlink(Path("USER.SV").c_str());
    ::unlink(Path("LOG.SV").c_str());
    WriteFile(Path("vac.in"), vacation + trailer);
    WriteFile(Path("fs.in"), fileServer + trailer);
    Outcome o{Server({}), testkit::ListDir(Path("out")), ReadFile(Path("USER.SV")),
              ReadFile(Path("LOG.SV"))};
    o.log.erase(0, o.log.find("\r\n"));
    return o;
  };
  const Outcome plain = run("");
  ASSERT_EQ(plain.run.exitCode, 0) << plain.run.out;
  ASSERT_EQ(plain.replies, (Lines{"server.001", "server.002", "server.003"}));
  const std::string trailers[] = {
      " \r\n",
      "   ",
      "\t\r\n  \r\n\r\n\n\r",
      std::string(300, ' ') + "\r\n",
      "\x01\x1f\x0b \r\n",
      " \r\n\x1a"
      "From: JA9XXX@JA9BBS\r\n\r\nH\r\n/EX\r\n",
  };
  for (const std::string& trailer : trailers) {
    SCOPED_TRACE(::testing::PrintToString(trailer));
    const Outcome o = run(trailer);
    EXPECT_EQ(o.run.exitCode, 0);
    EXPECT_EQ(o.run.out, plain.run.out);
    EXPECT_EQ(o.replies, plain.replies);
    EXPECT_EQ(o.reg, plain.reg);
    EXPECT_EQ(o.log, plain.log);
    EXPECT_FALSE(Exists(Path("vac.in")));
    EXPECT_FALSE(Exists(Path("fs.in")));
  }
}

// The look-ahead that finds blank lines after the last message reads them
// in blocks: a run of 200 MB of line ends costs no more memory than a short
// file.
TEST_F(ServerE2eTest, LongRunOfLineEndsAfterTheLastMessageNeedsLittleMemory) {
  const std::string mail = MailToSysop({{.from = "JA1ABC@JA1XYZ"}});
  WriteFile(Path("vac.in"), mail);
  const RunResult small = Server({"-N"});
  ASSERT_EQ(small.exitCode, 0);
  {
    std::FILE* file = std::fopen(Path("vac.in").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    const std::string block(1 << 20, '\n');
    bool written = std::fwrite(mail.data(), 1, mail.size(), file) == mail.size();
    for (int i = 0; i < 200 && written; ++i) {
      written = std::fwrite(block.data(), 1, block.size(), file) == block.size();
    }
    ASSERT_EQ(std::fclose(file), 0);
    ASSERT_TRUE(written);
  }
  const RunResult large = Server({"-N"});
  EXPECT_EQ(large.exitCode, 0);
  EXPECT_EQ(testkit::ListDir(Path("out")), (Lines{"server.001", "server.002"}));
  EXPECT_FALSE(Exists(Path("vac.in")));
  EXPECT_LT(large.peakResidentKb, small.peakResidentKb + 8 * 1024)
      << "small run: " << small.peakResidentKb << " KiB";
}

TEST_F(ServerE2eTest, VacationReplies) {
  testkit::KrvSv config = StationConfig();
  config.maxVacation = "2";
  WriteConfig(config);
  WriteFile(Path("USER.SV"), RegisterRecord("JA1ABC", 1, 4, "250101", "250202", 1) +
                                 RegisterRecord("EXCL", 0, 0, "250303", "250303", 2));
  WriteFile(Path("vac.in"),
            MailToSysop({{.from = "JA1ABC@JA1XYZ.#13", .subject = "First", .body = {"one", "two"}},
                         {.from = "JA1ABC@JA1XYZ.#13", .subject = "Again", .body = {}},
                         {.from = "JA1BUL@JA1XYZ", .type = "B"},
                         {.from = "JA2SRV@JA2GHI", .body = {"away", "KRV-Server: automatic reply"}},
                         {.from = "EXCL@BBS"},
                         {.from = "NEW1 @ NEWBBS", .subject = "$t", .body = {}}}));
  const RunResult r = Server({});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBanner +
                       "Reading KRV.SV...done.\n"
                       "Vacation Server is running...\n"
                       "VACATION.SV:  JA1ABC@JA1XYZ.#13 ---> out\\server.001\n"
                       "JA1ABC@JA1XYZ.#13 ---> Not sent. (Over     2 times)\n"
                       "JA1BUL@JA1XYZ ---> Not sent. (Not Personal message.)\n"
                       "JA2SRV@JA2GHI ---> Not sent. (from KRV-Server mail.)\n"
                       "VACATION.SV:  NEW1 @ NEWBBS ---> out\\server.002\n"
                       "Vacation Server :     2 file(s) was created...\n"
                       "File Server : No file (fs.in)...\n"
                       "KRV-Server terminated normally...\n");
  EXPECT_FALSE(Exists(Path("vac.in")));
  EXPECT_EQ(testkit::ListDir(Path("out")), (Lines{"server.001", "server.002"}));
  EXPECT_EQ(ReadFile(Path("out/server.001")),
            CrLf({"SP JA1ABC @ JA1XYZ.#13 < JA1SOP", "Re: First",
                  "[JA1ABC@JA1XYZ.#13][JA1SOP@JA1SOP.#13][JA1SOP.#13][260301/0912Z][1_TEST][P][2]",
                  "c=2 m=2 s=4 e=250101 l=250202 r=YES d=[ ] v=0.18a $t", "KRV-Server: test reply",
                  "/EX"}));
  // A new sender: the not-yet-served marker and the default invoice; a
  // macro inside a value is not expanded again.
  EXPECT_EQ(ReadFile(Path("out/server.002")),
            CrLf({"SP NEW1 @ NEWBBS < JA1SOP", "Re: $t",
                  "[NEW1 @ NEWBBS][JA1SOP@JA1SOP.#13][JA1SOP.#13][260301/0912Z][6_TEST][P][0]",
                  "c=1 m=2 s=0 e=At First l=At First r=YES d=[ ] v=0.18a $t",
                  "KRV-Server: test reply", "/EX"}));
  // Only the answered senders changed; the excluded one is as it was.
  const std::string today = Today();
  EXPECT_EQ(ReadFile(Path("USER.SV")), RegisterRecord("JA1ABC", 2, 4, "250101", today, 1) +
                                           RegisterRecord("EXCL", 0, 0, "250303", "250303", 2) +
                                           RegisterRecord("NEW1", 1, 0, today, today, 1));
  const std::string log = ReadFile(Path("LOG.SV"));
  const std::string expected_log =
      CrLf({"  Vacation: From/To: JA1ABC@JA1XYZ.#13", "      VACATION.SV -> out\\server.001",
            "  Vacation: From/To: JA1ABC@JA1XYZ.#13", "  Vacation: From/To: EXCL@BBS",
            "    Vacation: Except User", "  Vacation: From/To: NEW1@NEWBBS",
            "      VACATION.SV -> out\\server.002"});
  ASSERT_GT(log.size(), 44u);
  EXPECT_EQ(log.substr(44), expected_log);

  // Under "-N" the same kind of run prints nothing of its own.
  WriteFile(Path("vac.in"), MailToSysop({{.from = "JA3XYZ@BBS"}}));
  const RunResult quiet = Server({"-N"});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(testkit::ListDir(Path("out")).size(), 3u);
}

}  // namespace

}  // namespace krv
