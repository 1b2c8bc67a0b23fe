// Fault injection and crash recovery: krv-server on stations where a file
// operation fails or a break key arrives in the middle of a run. Whatever
// the fault, the run must end with a non-zero code and the failure report,
// keep the input file it was working on, leave USER.SV a whole number of
// records with no record changed but those of the senders, and, once the
// operator has repaired the fault and removed STOP.SV, the next run must
// complete and every message must have been answered at least once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testkit/run.h"

namespace krv {

namespace {

using testkit::CrLf;

constexpr int kEfbig = 27;  // EFBIG: a write past RLIMIT_FSIZE
constexpr int kBreak = 255;
constexpr std::size_t kRecord = testkit::kRegisterRecordSize;

std::string Callsign(int i) {
  std::string call = "JA0000";
  for (int pos = 5; pos >= 2; --pos, i /= 10) call[pos] = static_cast<char>('0' + i % 10);
  return call;
}

// One register record, first and last seen on 250101, no attributes.
std::string Record(const std::string& call, int vacation, int fileServer) {
  return testkit::RegisterRecord(call, vacation, fileServer, "250101", "250101", 0);
}

// Each whole record of a register image by its callsign.
std::map<std::string, std::string> Records(const std::string& bytes) {
  std::map<std::string, std::string> records;
  for (const std::string& r : testkit::RegisterRecords(bytes))
    records[testkit::DecodeRegisterRecord(r).call] = r;
  return records;
}

// A station with `messages` vacation messages and as many File server
// messages (each an H command), every one from its own sender, so that the
// vacation limit never hides a message that was answered twice. Each reply
// names its message by the subject ("Re: V7", "Re: F7"). The register holds
// bystanders that no message comes from, and some of the senders.
struct Station : testkit::Station {
  int messages;
  std::string registerBefore;
  std::set<std::string> senders;

  explicit Station(int count = 6) : messages(count) {
    config.defaultInvoice = "NO";
    config.log = "YES";
    AddFileDirectory('A', "files/text/", "Text");
    WriteConfig();
    Templates({"SP $t", "$C"});
    TextFile("VACATION.SV", {"SP $t @ $h < $f", "Re: $S", "Away.", "KRV-Server: auto"});
    TextFile("HELP.SV", {"SP $t @ $h < $f", "Re: $S", "Help."});
    TextFile("FILE.SV", {"SP $t @ $h < $f", "Re: $S", "$C"});
    File("PROCESS.BAT", "cp \"$1\" spool/\n");
    File("files/text/README.TXT", CrLf({"read me"}));
    std::string reg;
    for (int i = 0; i < 3; ++i) reg += Record("BYST" + std::to_string(i), 1, 1);
    for (int i = 0; i < 2 * count; i += 4) reg += Record(Callsign(i), 1, 2);
    File("USER.SV", reg);
    std::string vac, fs;
    for (int i = 0; i < count; ++i) {
      vac += Message(Callsign(i), "V" + std::to_string(i), "Hello.");
      fs += Message(Callsign(count + i), "F" + std::to_string(i), "H");
      senders.insert(Callsign(i));
      senders.insert(Callsign(count + i));
    }
    File("vac.in", vac);
    File("fs.in", fs);
    registerBefore = Read("USER.SV");
  }

  static std::string Message(const std::string& from, const std::string& subject,
                             const std::string& body) {
    testkit::Message m;
    m.from = from + "@JA1XYZ.#13.XX";
    m.subject = subject;
    m.body = {body};
    return testkit::Mail({m});
  }

  void Mode(const std::string& name, mode_t mode) {
    ASSERT_EQ(::chmod((dir / name).c_str(), mode), 0);
  }

  testkit::RunResult Run(const std::string& shellPrefix = "") {
    if (shellPrefix.empty()) return testkit::Station::Run();
    return RunProgram("/bin/sh",
                      {"-c", shellPrefix + " exec \"$0\"", testkit::Program("krv-server")});
  }

  // Every reply in out/, SYSOP.000 aside, is whole: it ends with "/EX".
  void ExpectWholeReplies() {
    for (const std::string& name : testkit::ListDir(dir / "out")) {
      if (name == "SYSOP.000") continue;
      const std::string text = Read("out/" + name);
      EXPECT_TRUE(text.size() >= 5 && text.compare(text.size() - 5, 5, "/EX\r\n") == 0)
          << name << " is not a whole reply: [" << text << "]";
    }
  }

  // What every failed run must leave behind.
  void ExpectFailedRun(const testkit::RunResult& r, int code, bool report) {
    EXPECT_EQ(r.exitCode, code) << r.out;
    EXPECT_TRUE(Has("STOP.SV"));
    if (report) {
      // The Cause line names what failed, then the code the run ended with.
      const std::string head = CrLf({"SP SYSOP", "KRV-Server is something wrong.",
                                     "Now, KRV-Server is stopping for something error.",
                                     "Please maintain your KRV-Server system.",
                                     "***Errorcode=" + std::to_string(code) + "."}) +
                               "Cause: ";
      const std::string tail = " (exit code " + std::to_string(code) + ")\r\n/EX\r\n";
      const std::string text = Read("out/SYSOP.000");
      EXPECT_TRUE(text.size() > head.size() + tail.size() && text.rfind(head, 0) == 0 &&
                  text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
          << text;
    }
    // The File server's file is handled last: it is never deleted by a run
    // that failed.
    EXPECT_TRUE(Has("fs.in"));
    ExpectRegisterSound();
    ExpectWholeReplies();
  }

  void ExpectRegisterSound() {
    const std::string now = Read("USER.SV");
    ASSERT_EQ(now.size() % kRecord, 0u) << "USER.SV holds a partial record";
    const auto before = Records(registerBefore);
    const auto after = Records(now);
    for (const auto& [call, bytes] : before) {
      if (senders.count(call)) continue;
      EXPECT_EQ(after.count(call) ? after.at(call) : "", bytes) << "record of " << call;
    }
    for (const auto& [call, bytes] : after) {
      EXPECT_TRUE(before.count(call) || senders.count(call)) << "new record of " << call;
    }
    // Records keep their places: the old ones are a prefix of the new file.
    const std::vector<std::string> oldRecords = testkit::RegisterRecords(registerBefore);
    const std::vector<std::string> newRecords = testkit::RegisterRecords(now);
    ASSERT_GE(newRecords.size(), oldRecords.size());
    for (std::size_t i = 0; i < oldRecords.size(); ++i) {
      EXPECT_EQ(testkit::DecodeRegisterRecord(newRecords[i]).call,
                testkit::DecodeRegisterRecord(oldRecords[i]).call)
          << "record " << i;
    }
  }

  // The re-run after the repair: the operator keeps the replies of the
  // failed run (the BBS imports them) and removes the stop marker.
  void RerunAndExpectAllAnswered(const std::string& fault) {
    ::unlink((dir / "STOP.SV").c_str());
    const testkit::RunResult r = Run();
    ASSERT_EQ(r.exitCode, 0) << fault << "\n" << r.out;
    EXPECT_FALSE(Has("vac.in"));
    EXPECT_FALSE(Has("fs.in"));
    ExpectRegisterSound();
    ExpectWholeReplies();
    std::map<std::string, int> answered;
    auto count = [&answered](const std::string& text) {
      const std::size_t at = text.find("\r\nRe: ");
      if (at != std::string::npos)
        ++answered[text.substr(at + 6, text.find("\r\n", at + 6) - at - 6)];
    };
    for (const std::string& name : testkit::ListDir(dir / "out")) count(Read("out/" + name));
    for (int i = 0; i < messages; ++i) {
      for (const std::string& subject : {"V" + std::to_string(i), "F" + std::to_string(i)}) {
        EXPECT_GE(answered[subject], 1) << fault << ": message " << subject << " was lost";
        EXPECT_LE(answered[subject], 2) << fault << ": message " << subject;
      }
    }
  }
};

// Faults that a file operation meets, each with its repair.
struct FileFault {
  const char* name;
  std::function<void(Station&)> inject;
  std::function<void(Station&)> repair;
  int code;                      // the exit code of the failed run
  bool report;                   // SYSOP.000 can be written
  bool vacationKept;             // the Vacation server's file is kept too
  std::string shellPrefix = "";  // run under /bin/sh with this prefix
};

TEST(FaultTest, FileFaultsKeepMailAndRegister) {
  const std::vector<FileFault> faults = {
      {"missing output directory", [](Station& s) { ::rmdir((s.dir / "out").c_str()); },
       [](Station& s) { testkit::MakeDir(s.dir / "out"); }, ENOENT, false, true},
      {"missing vacation template", [](Station& s) { ::unlink((s.dir / "VACATION.SV").c_str()); },
       [](Station& s) {
         s.File("VACATION.SV", CrLf({"SP $t @ $h < $f", "Re: $S", "Away."}));
       },
       ENOENT, true, true},
      {"missing help template", [](Station& s) { ::unlink((s.dir / "HELP.SV").c_str()); },
       [](Station& s) {
         s.File("HELP.SV", CrLf({"SP $t @ $h < $f", "Re: $S", "Help."}));
       },
       ENOENT, true, false},
      // The invoice is open when the help reply fails: no partial invoice
      // may be left in out/.
      {"missing help template, invoice on",
       [](Station& s) {
         s.config.defaultInvoice = "YES";
         s.WriteConfig();
         ::unlink((s.dir / "HELP.SV").c_str());
       },
       [](Station& s) {
         s.File("HELP.SV", CrLf({"SP $t @ $h < $f", "Re: $S", "Help."}));
       },
       ENOENT, true, false},
      {"read-only register", [](Station& s) { s.Mode("USER.SV", 0444); },
       [](Station& s) { s.Mode("USER.SV", 0644); }, EACCES, true, true},
      // The log grows past the file-size limit: its flush before the input
      // file is deleted fails.
      {"full disk at the log",
       [](Station& s) { s.File("LOG.SV", std::string(16 * 512 - 40, 'x') + "\r\n"); },
       [](Station&) {}, kEfbig, true, true, "ulimit -f 16; trap '' XFSZ;"},
      // A new register record crosses the limit: 19 records end 18 bytes
      // before it, so the append can only be written in part.
      {"full disk at the register",
       [](Station& s) {
         std::string reg = s.registerBefore;
         while (reg.size() < 19 * kRecord)
           reg += Record("F" + std::to_string(10000 + reg.size() / kRecord), 0, 0);
         s.File("USER.SV", reg);
         s.registerBefore = reg;
       },
       [](Station&) {}, kEfbig, true, true, "ulimit -f 1; trap '' XFSZ;"},
  };
  for (const FileFault& fault : faults) {
    SCOPED_TRACE(fault.name);
    Station s;
    fault.inject(s);
    const testkit::RunResult r = s.Run(fault.shellPrefix);
    s.ExpectFailedRun(r, fault.code, fault.report);
    EXPECT_EQ(s.Has("vac.in"), fault.vacationKept);
    fault.repair(s);
    s.RerunAndExpectAllAnswered(fault.name);
  }
}

// PROCESS.BAT copies a read-only file into the spool: the reply is written,
// then the spool file cannot be deleted.
TEST(FaultTest, SpoolFileThatCannotBeDeleted) {
  Station s(2);
  s.File("fs.in", Station::Message(Callsign(2), "F0", "DA README.TXT") +
                      Station::Message(Callsign(3), "F1", "H"));
  s.Mode("files/text/README.TXT", 0444);
  const testkit::RunResult r = s.Run();
  s.ExpectFailedRun(r, EACCES, true);
  EXPECT_TRUE(s.Has("spool/README.TXT"));
  s.Mode("files/text/README.TXT", 0644);
  s.Mode("spool/README.TXT", 0644);
  s.RerunAndExpectAllAnswered("spool file");
}

// A folder that a command searches cannot be read (here a link that loops,
// which fails as root too; EIO, EACCES and the others take the same path):
// the run ends with that failure and its cause, as for a file that cannot
// be read. It never reads the folder as one without files, which would
// answer "no file" (reply text 4) or mail nothing, and end 0.
TEST(FaultTest, FolderThatCannotBeSearchedEndsTheRun) {
  constexpr int kEloop = 40;
  const auto loop = [](Station& s, const std::string& folder) {
    ASSERT_EQ(::rename((s.dir / folder).c_str(), (s.dir / (folder + ".kept")).c_str()), 0);
    const std::string name = folder.substr(folder.rfind('/') + 1);
    ASSERT_EQ(::symlink(name.c_str(), (s.dir / folder).c_str()), 0);
  };
  const auto unloop = [](Station& s, const std::string& folder) {
    ASSERT_EQ(::unlink((s.dir / folder).c_str()), 0);
    ASSERT_EQ(::rename((s.dir / (folder + ".kept")).c_str(), (s.dir / folder).c_str()), 0);
  };
  const struct {
    const char* name;
    const char* command;
    const char* folder;
  } cases[] = {
      {"D of a file area", "DA README.TXT", "files/text"},
      {"W of a file area", "WA", "files/text"},
      {"the spool before PROCESS.BAT", "DA README.TXT", "spool"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Station s(2);
    s.config.defaultInvoice = "YES";
    s.WriteConfig();
    s.TextFile("LIST.SV", {"SP $t @ $h < $f", "Re: $S", "$C"});
    s.File("fs.in", Station::Message(Callsign(2), "F0", c.command) +
                        Station::Message(Callsign(3), "F1", "H"));
    loop(s, c.folder);
    const testkit::RunResult r = s.Run();
    s.ExpectFailedRun(r, kEloop, true);
    EXPECT_NE(s.Read("out/SYSOP.000").find(std::string("cannot search the folder: ") + c.folder),
              std::string::npos)
        << s.Read("out/SYSOP.000");
    for (const std::string& name : testkit::ListDir(s.dir / "out"))
      EXPECT_EQ(s.Read("out/" + name).find("E4"), std::string::npos) << name;
    unloop(s, c.folder);
    s.RerunAndExpectAllAnswered(c.name);
  }
}

// Starts krv-server in the station, sends `sig` once `replies` reply files
// are in out/, and gives the exit code (0 when the run ended before).
int RunAndBreak(Station& s, int replies, int sig) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(s.dir.path().c_str()) != 0) _exit(126);
    const int log = ::open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(log, 1);
    dup2(log, 2);
    setenv("COMSPEC", "/bin/sh", 1);
    const std::string program = testkit::Program("krv-server");
    execl(program.c_str(), program.c_str(), "-N", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  bool sent = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (!sent && testkit::ListDir(s.dir / "out").size() >= static_cast<std::size_t>(replies)) {
      kill(pid, sig);
      sent = true;
    }
    if (std::chrono::steady_clock::now() > deadline) kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A break key at one point of a long run: after `offset` reply files,
// counted from the start of the run, or (fromFileServer) from the count of
// messages per service, which is where the File server takes over.
struct BreakPoint {
  int sig;
  const char* where;
  bool fromFileServer;
  int offset;

  int Replies(int messages) const { return (fromFileServer ? messages : 0) + offset; }
};

void PrintTo(const BreakPoint& point, std::ostream* os) {
  *os << strsignal(point.sig) << " " << point.where;
}

class BreakKeyTest : public ::testing::TestWithParam<BreakPoint> {};

// Break keys at a spread of points of a long run: in the Vacation server,
// around the change of service, and in the File server. A run that ends
// before the signal lands is tried again on a station twice as large, which
// leaves the signal twice the time; a case that never gets its signal fails.
TEST_P(BreakKeyTest, LosesNoMail) {
  const BreakPoint& point = GetParam();
  for (int messages = 150; messages <= 600; messages *= 2) {  // per service
    Station s(messages);
    const int code = RunAndBreak(s, point.Replies(messages), point.sig);
    if (code == 0) continue;
    s.ExpectFailedRun({code, "", ""}, kBreak, true);
    s.RerunAndExpectAllAnswered("break");
    return;
  }
  ADD_FAILURE() << "every run ended before " << strsignal(point.sig) << " reached it, "
                << point.where;
}

std::vector<BreakPoint> BreakPoints() {
  std::vector<BreakPoint> points;
  for (int sig : {SIGTERM, SIGINT}) {
    points.push_back({sig, "after the first reply", false, 1});
    points.push_back({sig, "after 40 replies", false, 40});
    points.push_back({sig, "after 120 replies", false, 120});
    points.push_back({sig, "before the last vacation reply", true, -1});
    points.push_back({sig, "after the change of service", true, 2});
    points.push_back({sig, "50 replies into the File server", true, 50});
    points.push_back({sig, "130 replies into the File server", true, 130});
  }
  return points;
}

INSTANTIATE_TEST_SUITE_P(FaultTest, BreakKeyTest, ::testing::ValuesIn(BreakPoints()),
                         [](const ::testing::TestParamInfo<BreakPoint>& info) {
                           const BreakPoint& p = info.param;
                           std::string name = p.sig == SIGTERM ? "Term" : "Int";
                           name += p.fromFileServer ? "FileServer" : "Start";
                           name += p.offset < 0 ? "Minus" + std::to_string(-p.offset)
                                                : "Plus" + std::to_string(p.offset);
                           return name;
                         });

}  // namespace

}  // namespace krv
