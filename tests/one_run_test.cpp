// One run at a time on a station: two server runs, a run and the register
// editor, a run and the BBS glue never interleave (the station lock
// KRV.LCK); and a break key during PROCESS.BAT ends all the batch file
// started before the run ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "testkit/run.h"

namespace krv {

namespace {

using testkit::CrLf;
using testkit::ReadFile;
using testkit::RunResult;

const std::string kWaitLine = "Waiting for another KRV-Server run...\n";

// Holds the station lock of `dir` as a run does, until Release.
class HeldLock {
 public:
  explicit HeldLock(const std::string& dir) {
    fd_ = ::open((dir + "/KRV.LCK").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~HeldLock() { Release(); }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Runs `program` on a thread of its own. The runs pass no variables, so
// the forked child never touches the environment while other threads run.
class Background {
 public:
  Background(const std::string& program, std::vector<std::string> args, testkit::RunOptions options)
      : thread_([this, program, args = std::move(args), options] {
          result_ = testkit::Run(program, args, options);
        }) {}
  RunResult Wait() {
    thread_.join();
    return result_;
  }

 private:
  RunResult result_;
  std::thread thread_;
};

testkit::RunOptions In(const std::string& cwd, const std::string& input = "") {
  testkit::RunOptions options;
  options.cwd = cwd;
  options.input = input;
  return options;
}

testkit::RunOptions SignalAfter(int ms, int signal) {
  testkit::RunOptions options;
  options.signalAfterMs = ms;
  options.signal = signal;
  return options;
}

testkit::RunOptions Timeout(int ms) {
  testkit::RunOptions options;
  options.timeoutMs = ms;
  return options;
}

void Pause(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The vacation count of every callsign in a register.
std::map<std::string, int> VacationCounts(const std::string& reg) {
  std::map<std::string, int> counts;
  for (const std::string& record : testkit::RegisterRecords(reg)) {
    const testkit::RegisterFields fields = testkit::DecodeRegisterRecord(record);
    counts[fields.call] += fields.vacation;
  }
  return counts;
}

TEST(OneRun, TwoRunsStartedTogetherServeEveryMessageOnce) {
  testkit::Station s;
  s.WriteConfig();
  s.File("VACATION.SV", CrLf({"SP $f", "Away."}));
  // Enough mail that the first run still holds the lock when the second
  // starts, also on a loaded machine.
  constexpr int kMessages = 5000;
  std::vector<testkit::Message> mail;
  for (int i = 0; i < kMessages; ++i) {
    char call[8];
    std::snprintf(call, sizeof call, "J%05d", i);
    mail.emplace_back().from = std::string(call) + "@BBS";
  }
  s.File("vac.in", testkit::Mail(mail));

  Background first(testkit::Program("krv-server"), {"-N"}, In(s.dir.path()));
  Background second(testkit::Program("krv-server"), {"-N"}, In(s.dir.path()));
  const RunResult a = first.Wait();
  const RunResult b = second.Wait();

  EXPECT_EQ(a.exitCode, 0) << a.out;
  EXPECT_EQ(b.exitCode, 0) << b.out;
  // Exactly one found the other running, waited, and then found nothing to do.
  EXPECT_NE(a.out == kWaitLine, b.out == kWaitLine) << a.out << "\n--\n" << b.out;
  EXPECT_EQ(a.out + b.out, kWaitLine);
  EXPECT_EQ(testkit::ListDir(s.dir / "out").size(), static_cast<std::size_t>(kMessages));
  const std::map<std::string, int> counts = VacationCounts(s.Read("USER.SV"));
  EXPECT_EQ(counts.size(), static_cast<std::size_t>(kMessages));
  int served_twice = 0;
  for (const auto& [call, count] : counts) served_twice += count != 1;
  EXPECT_EQ(served_twice, 0);
  EXPECT_FALSE(s.Has("STOP.SV"));
}

// Neither the display nor a refused command line takes the lock; a run
// waits for it, and a break key ends the wait as it ends a run.
TEST(OneRun, WhatWaitsForTheLock) {
  testkit::Station s;
  s.WriteConfig();
  HeldLock held(s.dir.path());
  const RunResult display = s.Run({"-L"}, Timeout(5000));
  EXPECT_EQ(display.exitCode, 0);
  EXPECT_EQ(display.out.find(kWaitLine), std::string::npos);
  const RunResult refused = s.Run({"-X"}, Timeout(5000));
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(refused.out.rfind("Abnormal parameter '-X'...\n", 0), 0u) << refused.out;
  ASSERT_TRUE(s.Has("STOP.SV"));
  std::remove((s.dir / "STOP.SV").c_str());

  const RunResult broken = s.Run({"-N"}, SignalAfter(500, SIGTERM));
  EXPECT_EQ(broken.exitCode, 255);
  EXPECT_EQ(broken.out.rfind(kWaitLine, 0), 0u) << broken.out;
  EXPECT_NE(broken.out.find("KRV-Server terminated abnormally.\n"), std::string::npos);
}

// A change of the register editor waits while a run holds the lock, and is
// made once the run has ended.
TEST(OneRun, RegisterChangesWaitForARun) {
  const std::string old_record = testkit::RegisterRecord("OLD1", 2, 3, "260101", "260102", 0);
  const struct {
    const char* name;
    std::string script;
    std::function<bool(const std::string&)> changed;
  } cases[] = {
      {"add", "A NEW1\nQ\n",
       [](const std::string& reg) { return VacationCounts(reg).count("NEW1") == 1; }},
      {"edit", "E OLD1\nV 7\n\nQ\n",
       [](const std::string& reg) { return VacationCounts(reg)["OLD1"] == 7; }},
      {"delete", "D OLD1\nQ\n", [](const std::string& reg) { return reg.empty(); }},
  };
  for (const auto& c : cases) {
    testkit::ScratchDir dir;
    dir.Write("USER.SV", old_record);
    HeldLock held(dir.path());
    Background edit(testkit::Program("qormedit"), {}, In(dir.path(), c.script));
    Pause(500);
    EXPECT_EQ(ReadFile(dir / "USER.SV"), old_record) << c.name;
    held.Release();
    const RunResult r = edit.Wait();
    EXPECT_EQ(r.exitCode, 0) << c.name << r.out;
    EXPECT_NE(r.err.find("waiting for the KRV-Server run"), std::string::npos) << c.name << r.err;
    EXPECT_TRUE(c.changed(ReadFile(dir / "USER.SV"))) << c.name;
  }
}

// krv-fbb names: values 1, 2 and 4 of KRV.SV, comments and empty lines
// skipped as the server skips them; a file with fewer values, or one of the
// three that leaves the station, gives nothing to the batch job.
TEST(OneRun, BbsGlueNamesTheStationsInputFilesAndOutputDirectory) {
  const struct {
    const char* name;
    testkit::Lines krvSv;
    int code;
    const char* out;
  } cases[] = {
      {"the three values",
       {"; station", "vac.in", "", "fs.in", "spool/", "; out", "out/", "3"},
       0,
       "vac.in\nfs.in\nout/\n"},
      {"fewer than four values",
       {"vac.in", "fs.in", "; no more", "spool/"},
       4,
       "krv-fbb: KRV.SV holds fewer than 4 values\n"},
      {"an output directory outside the station",
       {"vac.in", "fs.in", "spool/", "../out/"},
       4,
       "krv-fbb: value 4 of KRV.SV (\"../out/\") leaves the station or is no plain path; the "
       "batch job does not use it\n"},
      {"an input file outside the station",
       {"vac.in", "/tmp/fs.in", "spool/", "out/"},
       4,
       "krv-fbb: value 2 of KRV.SV (\"/tmp/fs.in\") leaves the station or is no plain path; the "
       "batch job does not use it\n"},
  };
  for (const auto& c : cases) {
    testkit::Station station;
    station.TextFile("KRV.SV", c.krvSv);
    const RunResult r = station.RunProgram(testkit::Program("krv-fbb"), {"names"});
    EXPECT_EQ(r.exitCode, c.code) << c.name << r.err;
    EXPECT_EQ(r.out + r.err, c.out) << c.name;
  }
}

// krv-fbb's export and import wait for a run within -w, and move nothing
// when it does not end in time.
TEST(OneRun, BbsGlueWaitsForARun) {
  const std::string forward = CrLf({"SP JA1SRV < JA1ABC", "req", "", "From: JA1ABC@JA1BBS",
                                    "To  : JA1SRV@JA1SRV", "", "H", "/EX"});
  const std::string reply = CrLf({"SP JA1ABC @ JA1BBS < JA1SRV", "Re: req", "help", "/EX"});
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool released;  // the lock goes after half a second
    int code;
    const char* moved;  // the file that receives the mail
  } cases[] = {
      {"export", {"-s", ".", "export", "fwd.txt", "fs.in"}, true, 0, "fs.in"},
      {"import", {"-s", ".", "-f", "JA1SRV", "import", "out", "mail.in"}, true, 0, "mail.in"},
      {"export, no wait", {"-w", "0", "-s", ".", "export", "fwd.txt", "fs.in"}, false, 2, "fs.in"},
      {"import, no wait",
       {"-w", "0", "-f", "JA1SRV", "import", "out", "mail.in"},
       false,
       2,
       "mail.in"},
  };
  for (const auto& c : cases) {
    testkit::ScratchDir station;
    testkit::MakeDir(station / "out");
    station.Write("fwd.txt", forward);
    station.Write("out/server.001", reply);
    HeldLock held(station.path());
    Background glue(testkit::Program("krv-fbb"), c.args, In(station.path()));
    Pause(500);
    EXPECT_FALSE(testkit::Exists(station / c.moved)) << c.name;
    if (c.released) held.Release();
    const RunResult r = glue.Wait();
    EXPECT_EQ(r.exitCode, c.code) << c.name << r.out;
    EXPECT_EQ(testkit::Exists(station / c.moved), c.released) << c.name;
    // Nothing left its place when the lock stayed held.
    EXPECT_EQ(ReadFile(station / "fwd.txt").empty(), c.released && c.moved == std::string("fs.in"))
        << c.name;
    EXPECT_EQ(testkit::Exists(station / "out/server.001"),
              !(c.released && c.moved == std::string("mail.in")))
        << c.name;
  }
}

// A break key while PROCESS.BAT sleeps ends the batch file and what it
// started in the background before the run ends, also a child that ignores
// SIGTERM: nothing reaches the spool afterwards, and the run ends as every
// break does.
TEST(OneRun, BreakDuringTheBatchFileEndsAllItStarted) {
  {
    const int signal = SIGTERM;
    testkit::Station s;
    s.AddFileDirectory('A', "files/", "Files");
    s.WriteConfig();
    s.File("files/A.TXT", CrLf({"a"}));
    for (const char* t : {"INVOICE.SV", "FILE.SV"}) s.File(t, CrLf({"#", "$C"}));
    s.File("PROCESS.BAT",
           "(trap '' TERM INT; sleep 4; cp \"$1\" spool/BACKGROUND) &\n"
           "sleep 3\ncp \"$1\" spool/BATCH\n");
    testkit::Message m;
    m.from = "JA1ABC@JA1BBS";
    m.body = {"DA A.TXT"};
    s.File("fs.in", testkit::Mail({m}));
    const RunResult r = s.Run({"-N"}, SignalAfter(700, signal));
    EXPECT_EQ(r.exitCode, 255) << signal;
    EXPECT_NE(r.out.find("KRV-Server terminated abnormally.\n"), std::string::npos) << r.out;
    EXPECT_TRUE(s.Has("out/SYSOP.000")) << signal;
    Pause(3000);  // past the moments the batch file and its child would write
    EXPECT_TRUE(testkit::ListDir(s.dir / "spool").empty()) << signal;
  }
}

}  // namespace

}  // namespace krv
