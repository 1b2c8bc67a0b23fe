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

namespace {

using testkit::CrLf;

constexpr int kEfbig = 27;  // EFBIG: a write past RLIMIT_FSIZE
constexpr int kBreak = 255;
constexpr std::size_t kRecord = 26;

std::string Callsign(int i) {
  std::string call = "JA0000";
  for (int pos = 5; pos >= 2; --pos, i /= 10) call[pos] = static_cast<char>('0' + i % 10);
  return call;
}

// One 26-byte register record.
std::string Record(const std::string& call, int vacation, int fileServer) {
  std::string r(kRecord, '\0');
  r[0] = static_cast<char>(call.size());
  call.copy(&r[1], 6);
  r[7] = static_cast<char>(vacation);
  r[9] = static_cast<char>(fileServer);
  r[11] = 6;
  std::string("250101").copy(&r[12], 6);
  r[18] = 6;
  std::string("250101").copy(&r[19], 6);
  return r;
}

// The callsign of each whole record of a register image.
std::map<std::string, std::string> Records(const std::string& bytes) {
  std::map<std::string, std::string> records;
  for (std::size_t at = 0; at + kRecord <= bytes.size(); at += kRecord) {
    const std::string r = bytes.substr(at, kRecord);
    records[r.substr(1, static_cast<unsigned char>(r[0]) % 7)] = r;
  }
  return records;
}

// A station with `messages` vacation messages and as many File server
// messages (each an H command), every one from its own sender, so that the
// vacation limit never hides a message that was answered twice. Each reply
// names its message by the subject ("Re: V7", "Re: F7"). The register holds
// bystanders that no message comes from, and some of the senders.
struct Station {
  testkit::ScratchDir dir;
  int messages;
  std::string registerBefore;
  std::set<std::string> senders;

  explicit Station(int count = 6) : messages(count) {
    for (const char* d : {"out", "spool", "hold", "files/text"}) testkit::MakeDir(dir / d);
    std::vector<std::string> config = {"vac.in", "fs.in", "spool/",  "out/",
                                       "3",      "20",    "NO",      "NO",
                                       "hold/",  "YES",   "*** EOF", "A files/text/ Text",
                                       "*** EOF"};
    for (int i = 0; i <= 10; ++i) config.push_back("E" + std::to_string(i));
    config.push_back("Zq9pass");
    File("KRV.SV", CrLf(config));
    File("VACATION.SV", CrLf({"SP $t @ $h < $f", "Re: $S", "Away.", "KRV-Server: auto"}));
    File("HELP.SV", CrLf({"SP $t @ $h < $f", "Re: $S", "Help."}));
    File("FILE.SV", CrLf({"SP $t @ $h < $f", "Re: $S", "$C"}));
    for (const char* name : {"INVOICE.SV", "LIST.SV", "INFO.SV"}) File(name, CrLf({"SP $t", "$C"}));
    File("PROCESS.BAT", "cp \"$1\" spool/\n");
    File("files/text/README.TXT", CrLf({"read me"}));
    std::string reg;
    for (int i = 0; i < 3; ++i) reg += Record("BYST" + std::to_string(i), 1, 1);
    for (int i = 0; i < 2 * count; i += 4) reg += Record(Callsign(i), 1, 2);
    File("USER.SV", reg);
    std::string vac, fs;
    for (int i = 0; i < count; ++i) {
      vac += Message(Callsign(i), "V" + std::to_string(i), "Hello.\r\n");
      fs += Message(Callsign(count + i), "F" + std::to_string(i), "H\r\n");
      senders.insert(Callsign(i));
      senders.insert(Callsign(count + i));
    }
    File("vac.in", vac);
    File("fs.in", fs);
    registerBefore = Read("USER.SV");
  }

  static std::string Message(const std::string& from, const std::string& subject,
                             const std::string& body) {
    return "X-msgtype: P\r\nFrom: " + from +
           "@JA1XYZ.#13.XX\r\nTo: KRV@JA1XYZ\r\nSubject: " + subject + "\r\n\r\n" + body +
           "/EX\r\n";
  }

  void File(const std::string& name, const std::string& bytes) {
    testkit::WriteFile(dir / name, bytes);
  }
  std::string Read(const std::string& name) { return testkit::ReadFile(dir / name); }
  bool Has(const std::string& name) { return testkit::Exists(dir / name); }
  void Mode(const std::string& name, mode_t mode) {
    ASSERT_EQ(::chmod((dir / name).c_str(), mode), 0);
  }

  testkit::RunResult Run(const std::string& shellPrefix = "") {
    testkit::RunOptions options;
    options.cwd = dir.path();
    options.env["COMSPEC"] = "/bin/sh";
    if (shellPrefix.empty()) return testkit::Run(testkit::Program("krv-server"), {}, options);
    return testkit::Run("/bin/sh", {"-c", shellPrefix + " exec \"$0\"", testkit::Program("krv-server")},
                    options);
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
      EXPECT_EQ(Read("out/SYSOP.000"), CrLf({"SP SYSOP", "KRV-Server is something wrong.",
                                             "Now, KRV-Server is stopping for something error.",
                                             "Please maintain your KRV-Server system.",
                                             "***Errorcode=" + std::to_string(code) + ".", "/EX"}));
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
    for (std::size_t at = 0; at < registerBefore.size(); at += kRecord) {
      EXPECT_EQ(now.substr(at, 7), registerBefore.substr(at, 7)) << "record " << at / kRecord;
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
         std::string config = s.Read("KRV.SV");
         config.replace(config.find("NO\r\nNO\r\nhold/"), 2, "YES");
         s.File("KRV.SV", config);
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
  s.File("fs.in", Station::Message(Callsign(2), "F0", "DA README.TXT\r\n") +
                      Station::Message(Callsign(3), "F1", "H\r\n"));
  s.Mode("files/text/README.TXT", 0444);
  const testkit::RunResult r = s.Run();
  s.ExpectFailedRun(r, EACCES, true);
  EXPECT_TRUE(s.Has("spool/README.TXT"));
  s.Mode("files/text/README.TXT", 0644);
  s.Mode("spool/README.TXT", 0644);
  s.RerunAndExpectAllAnswered("spool file");
}

// Starts krv-server in the station, sends `sig` once `replies` reply files
// are in out/, and gives the exit code (0 when the run ended before).
int RunAndBreak(Station& s, std::size_t replies, int sig) {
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
    if (!sent && testkit::ListDir(s.dir / "out").size() >= replies) {
      kill(pid, sig);
      sent = true;
    }
    if (std::chrono::steady_clock::now() > deadline) kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Break keys at a spread of points of a long run: in the Vacation server,
// around the change of service, and in the File server.
TEST(FaultTest, BreakKeysAtManyPointsLoseNoMail) {
  constexpr int kMessages = 150;  // per service
  for (int sig : {SIGTERM, SIGINT}) {
    for (std::size_t replies : {1, 40, 120, 149, 152, 200, 280}) {
      SCOPED_TRACE(std::string(strsignal(sig)) + " after " + std::to_string(replies));
      Station s(kMessages);
      const int code = RunAndBreak(s, replies, sig);
      if (code == 0) continue;  // the run was faster than the signal
      s.ExpectFailedRun({code, "", ""}, kBreak, true);
      s.RerunAndExpectAllAnswered("break");
    }
  }
}

}  // namespace
