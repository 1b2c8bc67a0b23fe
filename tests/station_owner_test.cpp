// The programs started by root in a station that another user owns: each
// runs as that user, so every file it leaves is that user's and nothing of
// root's can be read through the station; one that cannot switch refuses,
// touches nothing and names the command that runs it as the owner. Only
// root can run these; as any other user they skip.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/run.h"

namespace krv {

namespace {

namespace fs = std::filesystem;
using testkit::CrLf;

// A user and group id that the system has no entry for.
uid_t UnusedId() {
  for (uid_t id = 4321;; ++id) {
    if (::getpwuid(id) == nullptr && ::getgrgid(id) == nullptr) return id;
  }
}

// Every entry of the tree under `root` (the root too) whose owner or group
// is not `uid`/`gid`: «out/server.001 0:0».
std::vector<std::string> ForeignEntries(const std::string& root, uid_t uid, gid_t gid) {
  std::vector<std::string> foreign;
  const auto look = [&](const fs::path& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return;
    if (st.st_uid != uid || st.st_gid != gid) {
      foreign.push_back(fs::relative(path, root).string() + " " + std::to_string(st.st_uid) + ":" +
                        std::to_string(st.st_gid));
    }
  };
  look(root);
  for (const auto& entry : fs::recursive_directory_iterator(root)) look(entry.path());
  return foreign;
}

void ChownTree(const std::string& root, uid_t uid, gid_t gid) {
  ASSERT_EQ(::lchown(root.c_str(), uid, gid), 0);
  for (const auto& entry : fs::recursive_directory_iterator(root))
    ASSERT_EQ(::lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
}

// A station with the log on, held files, one file directory and a
// PROCESS.BAT that also notes who runs it.
struct Station : testkit::Station {
  Station() {
    config.log = "YES";
    config.holdFiles = "YES";
    AddFileDirectory('A', "files/", "Files");
    File("files/README.TXT", "read me\r\n");
    Templates({"SP $f", "$C"});
    File("PROCESS.BAT", "id -u >>ran-as; id -g >>ran-as; id -G >>ran-as\ncp \"$1\" spool/\n");
    WriteConfig();
  }

  // The owner the test gave the station: what the test adds, the
  // station's user would have made.
  uid_t uid = 0;
  gid_t gid = 0;

  void Request(const std::vector<std::string>& body) {
    MailFile("fs.in", {{.from = "JA1ABC@JA1XYZ", .to = "FILESRV@JA1XYZ", .body = body}});
    EXPECT_EQ(::lchown((dir / "fs.in").c_str(), uid, gid), 0);
  }

  void GiveTo(uid_t owner, gid_t group) {
    uid = owner;
    gid = group;
    ChownTree(dir.path(), owner, group);
  }

  testkit::RunResult Editor(const std::string& input) const {
    testkit::RunOptions options;
    options.input = input;
    return RunProgram(testkit::Program("qormedit"), {}, options);
  }
  testkit::RunResult Otp(const std::vector<std::string>& args) const {
    return RunProgram(testkit::Program("krv-otp"), args);
  }
};

struct Step {
  const char* name;
  std::function<testkit::RunResult(Station&)> run;
  int code;
};

const std::vector<Step> kSteps = {
    {"a run that sends and holds files",
     [](Station& s) {
       s.Request({"DA README.TXT", "WA"});
       return s.Run();
     },
     0},
    {"the register editor adds and deletes",
     [](Station& s) { return s.Editor("A JA2XYZ\nA JA3XYZ\nD JA2XYZ\nQ\n"); }, 0},
    {"a run that ends abnormally",
     [](Station& s) {
       ::unlink((s.dir / "HELP.SV").c_str());
       s.Request({"H"});
       return s.Run();
     },
     2},
    {"a run refused by the stop marker", [](Station& s) { return s.Run(); }, 1},
    {"-L", [](Station& s) { return s.Run({"-L"}); }, 0},
    {"--check", [](Station& s) { return s.Run({"--check"}); }, 2},
    {"krv-otp init",
     [](Station& s) {
       return s.Otp({"init", "JA1ABC"});
     },
     0},
    {"krv-otp status", [](Station& s) { return s.Otp({"status"}); }, 0},
};

TEST(StationOwner, RootRunsEachProgramAsTheStationsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can start a program in another's station";
  const uid_t id = UnusedId();
  Station s;
  s.GiveTo(id, id);
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    const testkit::RunResult r = step.run(s);
    EXPECT_EQ(r.exitCode, step.code) << r.out << r.err;
    EXPECT_EQ(ForeignEntries(s.dir.path(), id, id), std::vector<std::string>{});
  }
  // What the run left: replies, held files, the register, the log, the
  // journal, the lock, the stop marker, the report, the codes.
  for (const char* name : {"out/server.001", "USER.SV", "LOG.SV", "KRV.JNL", "KRV.LCK", "STOP.SV",
                           "out/SYSOP.000", "KRV.OTP"})
    EXPECT_TRUE(s.Has(name)) << name;
  EXPECT_FALSE(s.Has("USER_TMP.SV"));
  // PROCESS.BAT ran as the owner, in the owner's group alone.
  const std::string who = std::to_string(id) + "\n";
  EXPECT_EQ(s.Read("ran-as"), who + who + who);
}

// A user the system knows: the supplementary groups of its entry, and its
// home folder as HOME.
TEST(StationOwner, AKnownOwnerGetsItsGroupsAndHome) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can start a program in another's station";
  const struct passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  const uid_t uid = nobody->pw_uid;
  const std::string home = nobody->pw_dir;
  const gid_t folderGroup = UnusedId();
  Station s;
  s.File("PROCESS.BAT",
         "id -u >ran-as; id -G >>ran-as; echo \"$HOME $USER\" >>ran-as\n"
         "cp \"$1\" spool/\n");
  s.GiveTo(uid, folderGroup);
  s.Request({"DA README.TXT"});
  const testkit::RunResult r = s.Run();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(ForeignEntries(s.dir.path(), uid, folderGroup), std::vector<std::string>{});
  // «uid», «groups», «HOME USER»
  std::vector<std::string> lines;
  std::istringstream ran(s.Read("ran-as"));
  for (std::string line; std::getline(ran, line);) lines.push_back(" " + line + " ");
  ASSERT_EQ(lines.size(), 3u) << s.Read("ran-as");
  EXPECT_EQ(lines[0], " " + std::to_string(uid) + " ");
  for (const gid_t group : {folderGroup, nobody->pw_gid})
    EXPECT_NE(lines[1].find(" " + std::to_string(group) + " "), std::string::npos) << lines[1];
  EXPECT_EQ(lines[1].find(" 0 "), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2], " " + home + " nobody ");
}

// Root without the right to change its ids (the bounding set of a
// confined service, say): each program refuses before it touches the
// station, and the command it names does run it as the owner.
TEST(StationOwner, RootThatCannotSwitchRefusesAndNamesTheCommand) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can start a program in another's station";
  const std::string setpriv = testkit::FindOnPath("setpriv");
  if (setpriv.empty()) GTEST_SKIP() << "no setpriv";
  const std::vector<std::string> confined = {"--bounding-set=-setuid,-setgid",
                                             "--inh-caps=-setuid,-setgid", "--"};
  std::vector<std::string> probe = confined;
  probe.push_back("/bin/true");
  if (testkit::Run(setpriv, probe, {}).exitCode != 0)
    GTEST_SKIP() << "this root may not drop capabilities";
  const uid_t id = UnusedId();
  Station s;
  s.Request({"DA README.TXT"});
  s.GiveTo(id, id);
  const std::string suggested = "setpriv --reuid=" + std::to_string(id) +
                                " --regid=" + std::to_string(id) + " --clear-groups -- ";
  const std::vector<std::pair<std::string, std::vector<std::string>>> programs = {
      {"krv-server", {"-N"}}, {"qormedit", {}}, {"krv-otp", {"init", "JA1ABC"}}};
  for (const auto& [program, args] : programs) {
    SCOPED_TRACE(program);
    std::vector<std::string> line = confined;
    line.push_back(testkit::Program(program));
    line.insert(line.end(), args.begin(), args.end());
    testkit::RunOptions options;
    options.input = "A JA2XYZ\nQ\n";
    const testkit::RunResult r = s.RunProgram(setpriv, line, options);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(program + ": started by root in a station that belongs to user " +
                         std::to_string(id) + ", and cannot run as that user (setgroups: "),
              std::string::npos)
        << r.err;
    const std::size_t at = r.err.find(suggested);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(ForeignEntries(s.dir.path(), id, id), std::vector<std::string>{});
    if (program == "krv-server") {
      EXPECT_TRUE(s.Has("fs.in"));
    }
    // The named command, as the operator would paste it.
    const std::string command = r.err.substr(at, r.err.find('\n', at) - at);
    const testkit::RunResult again = s.RunProgram("/bin/sh", {"-c", command}, options);
    EXPECT_EQ(again.exitCode, 0) << command << again.out << again.err;
    EXPECT_EQ(ForeignEntries(s.dir.path(), id, id), std::vector<std::string>{});
  }
  EXPECT_FALSE(s.Has("fs.in"));  // the suggested run answered it
}

// What the programs create, the umask taking nothing away: the group may
// read what the BBS side reads, the lock and the codes are the owner's
// alone, and no file is for others.
TEST(StationFiles, EachFileIsMadeForItsReaders) {
  const mode_t umask = ::umask(0);
  Station s;
  s.Request({"DA README.TXT", "WA"});
  EXPECT_EQ(s.Run().exitCode, 0);
  EXPECT_EQ(s.Editor("A JA2XYZ\nD JA2XYZ\nQ\n").exitCode, 0);
  EXPECT_EQ(s.Otp({"init", "JA1ABC"}).exitCode, 0);
  ::unlink((s.dir / "HELP.SV").c_str());
  s.Request({"H"});
  EXPECT_EQ(s.Run().exitCode, 2);
  ::umask(umask);
  const std::vector<std::pair<std::string, unsigned>> modes = {
      {"out/server.001", 0640}, {"out/SYSOP.000", 0640}, {"LOG.SV", 0640},  {"USER.SV", 0640},
      {"KRV.JNL", 0640},        {"STOP.SV", 0640},       {"KRV.LCK", 0600}, {"KRV.OTP", 0600}};
  for (const auto& [name, mode] : modes) {
    struct stat st;
    ASSERT_EQ(::stat((s.dir / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 07777, mode) << name;
  }
  std::vector<std::string> held = testkit::ListDir(s.dir / "hold");
  ASSERT_FALSE(held.empty());
  for (const std::string& name : held) {
    struct stat st;
    ASSERT_EQ(::stat((s.dir / ("hold/" + name)).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
  }
}

// KRV.SV as a link to a file that only root may read.
struct LinkedConfig {
  testkit::ScratchDir rootOnly;
  std::string target;
  explicit LinkedConfig(const Station& s) {
    target = rootOnly.Write("KRV.SV", s.Read("KRV.SV"), 0600);
    fs::remove(s.dir / "KRV.SV");
    fs::create_symlink(target, s.dir / "KRV.SV");
  }
};

TEST(StationOwner, KrvSvIsNeverReadThroughALinkWithMoreRights) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can read what the station's user cannot";
  // The station's user's link: after the switch, the file cannot be opened.
  {
    Station s;
    const LinkedConfig link(s);
    const uid_t id = UnusedId();
    s.GiveTo(id, id);
    const testkit::RunResult r = s.Run({"--check"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out.find("spool/"), std::string::npos) << "a line of the file is shown:\n" << r.out;
    EXPECT_EQ(s.Run().exitCode, 1);
  }
  // Root's own station, but its group may plant names in it: not followed.
  {
    Station s;
    const LinkedConfig link(s);
    ASSERT_EQ(::chmod(s.dir.path().c_str(), 0770), 0);
    const testkit::RunResult check = s.Run({"--check"});
    EXPECT_EQ(check.exitCode, 2);
    EXPECT_NE(check.out.find("\nKRV.SV: error: is a symbolic link, and this user may read more "
                             "than those who can write the station folder: it is not followed\n"),
              std::string::npos)
        << check.out;
    EXPECT_EQ(check.out.find("spool/"), std::string::npos) << check.out;
    const testkit::RunResult r = s.Run();
    EXPECT_EQ(r.exitCode, ELOOP) << r.out << r.err;
    EXPECT_NE(r.err.find("cannot open the configuration: KRV.SV: "), std::string::npos) << r.err;
    // Root's own station that no one else may write: a link stays an
    // operator's choice, and is followed.
    ASSERT_EQ(::chmod(s.dir.path().c_str(), 0700), 0);
    fs::remove(s.dir / "STOP.SV");
    EXPECT_EQ(s.Run().exitCode, 0);
  }
}

}  // namespace

}  // namespace krv
