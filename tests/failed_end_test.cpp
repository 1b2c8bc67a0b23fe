// How a run ends when what fails is the host around it: standard output
// closed or on a full device, a file-size limit, no room for the failure
// report itself. Every non-zero end leaves the stop marker and a report
// whose code is the exit code; console lines never land in a file; the BBS
// never finds an empty or partial report.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "testkit/run.h"

namespace krv {

namespace {

using testkit::CrLf;

constexpr int kEfbig = 27;  // a write past the file-size limit
constexpr long kLimit = 8192;

// The failure report with the whole Cause line `causeLine`.
std::string ReportWith(int code, const std::string& causeLine) {
  return CrLf({"SP SYSOP", "KRV-Server is something wrong.",
               "Now, KRV-Server is stopping for something error.",
               "Please maintain your KRV-Server system.",
               "***Errorcode=" + std::to_string(code) + ".", "Cause: " + causeLine, "/EX"});
}

// The failure report whose Cause line is `cause`, then the code.
std::string Report(int code, const std::string& cause) {
  return ReportWith(code, cause + " (exit code " + std::to_string(code) + ")");
}

const char* const kNoTemplate = "cannot open the template: VACATION.SV: No such file or directory";

// A station with the log on and one message for each service.
struct Station : testkit::Station {
  Station() {
    config.defaultInvoice = "NO";
    config.log = "YES";
    WriteConfig();
    TextFile("VACATION.SV", {"SP $t @ $h < $f", "Re: $S", "Away.", "KRV-Server: auto"});
    TextFile("HELP.SV", {"SP $t @ $h < $f", "Re: $S", "Help."});
    MailFile("vac.in", {{.from = "JA1ABC@JA1XYZ.#13.XX"}});
    MailFile("fs.in", {{.from = "JA1ABC@JA1XYZ.#13.XX", .body = {"H"}}});
  }

  // A log that the next start line carries past kLimit.
  void NearlyFullLog() { File("LOG.SV", std::string(kLimit - 20, 'x') + "\r\n"); }
};

// What a case does to the station before the run.
void NoSetup(Station&) {}
void FullLog(Station& s) {
  s.NearlyFullLog();
}
void NoTemplate(Station& s) {
  ::unlink((s.dir / "VACATION.SV").c_str());
}
void FullLogNoTemplate(Station& s) {
  FullLog(s);
  NoTemplate(s);
}
void OldReport(Station& s) {
  s.File("out/SYSOP.000", Report(1, "stop marker .\\STOP.SV present"));
}
void OldReportNoTemplate(Station& s) {
  OldReport(s);
  NoTemplate(s);
}

// The stop marker refuses the run; the log, read-only, cannot take the
// Cause line.
void StopMarkerReadOnlyLog(Station& s) {
  s.File("STOP.SV", "");
  s.File("LOG.SV", "KRV-Server running at 2026/01/01 00:00:00:\r\n");
  ::chmod((s.dir / "LOG.SV").c_str(), 0444);
}

struct Case {
  const char* name;
  std::vector<std::string> args;
  void (*setup)(Station&);
  std::string stdoutFile;  // "" is the test's pipe
  long fileSizeLimit;      // -1: none
  int code;
  // SYSOP.000 afterwards, in "out/" or (before the configuration is read)
  // in the station's own folder; "" means there is none.
  std::string reportWhere;
  std::string report;
};

TEST(FailedEnd, ReportCarriesTheExitCodeAndConsoleLinesStayOut) {
  const std::string full = "/dev/full";
  const std::string closed = testkit::kClosed;
  const std::vector<Case> cases = {
      {"file-size limit at the log",
       {},
       FullLog,
       "",
       kLimit,
       kEfbig,
       "out/",
       Report(kEfbig, "cannot write the log: LOG.SV: File too large")},
      // The start line is written when the log opens: a log at its limit
      // ends the run there, before any message, and its failure is the code
      // the report shows.
      {"log at the limit, no template",
       {},
       FullLogNoTemplate,
       "",
       kLimit,
       kEfbig,
       "out/",
       Report(kEfbig, "cannot write the log: LOG.SV: File too large")},
      // The console lines are written last, after the input files are gone.
      {"console on a full device",
       {},
       NoSetup,
       full,
       -1,
       ENOSPC,
       "out/",
       Report(ENOSPC, "cannot write: standard output: No space left on device")},
      // A failure keeps its own code when its console lines are lost too.
      {"abnormal parameter, console on a full device",
       {"-X"},
       NoSetup,
       full,
       -1,
       2,
       "",
       Report(2, "abnormal parameter '-X'")},
      {"-N, console on a full device", {"-N"}, NoSetup, full, -1, 0, "out/", ""},
      {"console closed", {}, NoSetup, closed, -1, 0, "out/", ""},
      {"console closed, no template",
       {},
       NoTemplate,
       closed,
       -1,
       ENOENT,
       "out/",
       Report(ENOENT, kNoTemplate)},
      // An earlier report that the BBS has not imported is replaced...
      {"earlier report",
       {},
       OldReportNoTemplate,
       "",
       -1,
       ENOENT,
       "out/",
       Report(ENOENT, kNoTemplate)},
      // ...but a report that cannot be written whole never empties it.
      {"no room for the report",
       {},
       OldReport,
       "",
       0,
       kEfbig,
       "out/",
       Report(1, "stop marker .\\STOP.SV present")},
      {"no room for the first report", {}, NoSetup, "", 0, kEfbig, "out/", ""},
      // The log's Cause line only records the end: its failure changes
      // neither the code nor the report.
      {"stop marker, read-only log",
       {},
       StopMarkerReadOnlyLog,
       "",
       -1,
       1,
       "out/",
       Report(1, "stop marker .\\STOP.SV present")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Station s;
    c.setup(s);
    testkit::RunOptions options;
    options.stdoutFile = c.stdoutFile;
    options.fileSizeLimit = c.fileSizeLimit;
    const testkit::RunResult r = s.Run(c.args, options);
    EXPECT_EQ(r.exitCode, c.code) << r.out << r.err;
    EXPECT_EQ(s.Has("STOP.SV"), c.code != 0);
    const std::string report = c.reportWhere + "SYSOP.000";
    EXPECT_EQ(s.Has(report) ? s.Read(report) : "", c.report);
    EXPECT_FALSE(s.Has(c.reportWhere + ".SYSOP.000"));
    if (s.Has("LOG.SV")) {
      const std::string log = s.Read("LOG.SV");
      for (const char* line : {"is running...", "KRV-Server will be stop", "terminated"}) {
        EXPECT_EQ(log.find(line), std::string::npos) << "console line in LOG.SV: " << line;
      }
    }
  }
}

TEST(FailedEnd, ALostCauseLineIsToldOnStandardError) {
  Station s;
  StopMarkerReadOnlyLog(s);
  const testkit::RunResult r = s.Run();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("krv-server: cannot write the Cause line: LOG.SV: Permission denied; the "
                       "run still ends with exit code 1\n"),
            std::string::npos)
      << r.err;
  // The last line is still the run's own cause.
  EXPECT_NE(r.err.find("krv-server: stop marker .\\STOP.SV present (exit code 1)\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(s.Read("LOG.SV"), "KRV-Server running at 2026/01/01 00:00:00:\r\n");
}

// The register editor, started with standard output closed, must not write
// its console lines into USER.SV when it opens the register.
TEST(FailedEnd, RegisterEditorWithStandardOutputClosed) {
  testkit::ScratchDir dir;
  const std::string reg = testkit::RegisterRecord("JA1ABC", 1, 2, "250101", "250101", 0);
  testkit::WriteFile(dir / "USER.SV", reg);
  testkit::RunOptions options;
  options.cwd = dir.path();
  options.stdoutFile = testkit::kClosed;
  options.input = "L\r\nQ\r\n";
  const testkit::RunResult r = testkit::Run(testkit::Program("qormedit"), {}, options);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(testkit::ReadFile(dir / "USER.SV"), reg);
}

}  // namespace

}  // namespace krv
