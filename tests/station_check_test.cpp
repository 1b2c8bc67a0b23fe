// krv-server --check on stations with one mistake each: the finding names
// the file and line, the exit code says how bad it is, the password is never
// shown, and the station is byte for byte (permissions included) as before.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testkit/run.h"

namespace krv {

namespace {

namespace fs = std::filesystem;
using testkit::CrLf;
using testkit::Lines;

// Every entry under `root`, hidden ones included: its kind, permissions and,
// for a file, its bytes.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  // The keys are paths relative to `root`, so comparing two maps shows an added, removed or
  // renamed entry as well as a changed one.
  std::map<std::string, std::string> tree;
  // The iterator yields dot files too and does not descend into linked directories. `root` itself
  // is not an entry, so its own permissions are not recorded.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // symlink_status describes a link itself rather than its target, so a link is recorded as a
    // link and the test below keeps its target's bytes out of its value.
    const fs::file_status st = fs::symlink_status(entry.path());
    std::string value = std::to_string(static_cast<int>(st.type())) + " " +
                        std::to_string(static_cast<int>(st.permissions())) + " ";
    // Directories and links keep only the kind and permissions prefix; for a regular file the
    // bytes follow it, so a change of mode alone still makes two snapshots differ.
    if (fs::is_regular_file(st)) value += testkit::ReadFile(entry.path().string());
    tree[fs::relative(entry.path(), root).string()] = value;
  }
  // An empty `root` gives an empty map.
  return tree;
}

// A station that is ready: its folders, the six templates, PROCESS.BAT, one
// file directory and the password set (so the spool and COMSPEC are used).
struct Station : testkit::Station {
  // Only Check() hands this to the program; a test that calls Run() directly runs without these
  // entries.
  std::map<std::string, std::string> env;

  // The tests call WriteConfig() after construction and before any check, so a test that needs
  // other values changes `config` and writes it again.
  Station() {
    AddFileDirectory('A', "files/text/", "Text");
    Templates({"SP $f", "$C"});
    File("PROCESS.BAT", "cp \"$1\" spool/\n");
  }

  // KRV.SV as the builder makes it, then with the n-th "*** EOF" (0 the
  // first) removed, or one more inserted before it.
  void EditEof(std::size_t n, bool remove) {
    // The lines come from `config` and not from the file on disk, so an earlier edit of KRV.SV
    // itself is lost, while `config` stays as it was.
    Lines lines = config.ToLines();
    std::size_t seen = 0;
    for (auto it = lines.begin(); it != lines.end(); ++it) {
      // The counter moves only on end lines, because || skips its right side for other lines. With
      // n = 1 the first end line compares 0 with 1 and is passed over, raising `seen` to 1; the
      // second compares 1 with 1 and is edited.
      if (*it != "*** EOF" || seen++ != n) continue;
      if (remove) {
        lines.erase(it);
      } else {
        lines.insert(it, "*** EOF");
      }
      // Both erase and insert invalidate `it`, so the loop must end here and not advance it.
      break;
    }
    // This replaces the KRV.SV that the test has already written. If there is no n-th end line,
    // the file is written with its lines unedited.
    File("KRV.SV", CrLf(lines));
  }

  // "--check" is passed as the only argument, since together with another word it is not taken as
  // the request for a check.
  testkit::RunResult Check() const {
    testkit::RunOptions options;
    options.env = env;
    return Run({"--check"}, options);
  }
};

// One row of the table below: a single change to a station that is otherwise ready, and what the
// check must then report.
struct Case {
  const char* name;
  std::function<void(Station&)> setUp;  // after KRV.SV is written
  // 0 when the report holds neither errors nor warnings, 1 when the worst finding is a warning, 2
  // when there is an error.
  int code;
  std::string finding;  // a whole line of the report, or its start
};

// A set-up that changes values of KRV.SV and writes it again.
std::function<void(Station&)> Configured(std::function<void(testkit::KrvSv&)> change) {
  // `change` is captured by value because the returned function is stored in kCases and outlives
  // this call; a reference to the parameter would dangle.
  return [change](Station& s) {
    change(s.config);
    // KRV.SV is already on disk when a set-up runs, so without this second write the changed value
    // would never reach the program.
    s.WriteConfig();
  };
}

// KRV.SV's lines: 1 vacation input, 2 File server input, 3 spool, 4 output,
// 5 and 6 the numbers, 7 and 8 YES/NO, 9 hold, 10 log, 11 the areas' end,
// 12 the directory, 13 its end, 14 to 24 the reply texts, 25 the password.
const std::vector<Case> kCases = {
    {"ready", [](Station&) {}, 0, "Ready: no errors, no warnings."},
    {"password unset is no finding", Configured([](testkit::KrvSv& c) { c.password = ""; }), 0,
     "KRV.SV: password: unset, U and ! are refused"},
    {"output directory without its separator",
     Configured([](testkit::KrvSv& c) { c.outputDir = "out"; }), 2,
     "KRV.SV:4: error: output directory \"out\" does not end in \"/\" or \"\\\": replies would be "
     "written "
     "as \"outserver.NNN\" in the station folder, where the BBS never looks"},
    {"output directory missing", Configured([](testkit::KrvSv& c) { c.outputDir = "nowhere/"; }), 2,
     "KRV.SV:4: error: output directory \"nowhere/\" does not exist"},
    {"spool directory missing", Configured([](testkit::KrvSv& c) { c.spoolDir = "nospool\\"; }), 2,
     "KRV.SV:3: error: spool directory \"nospool\\\" does not exist"},
    {"hold directory missing while files are held", Configured([](testkit::KrvSv& c) {
       c.holdFiles = "YES";
       c.holdDir = "nohold/";
     }),
     2, "KRV.SV:9: error: hold directory \"nohold/\" does not exist"},
    {"folder of an input file missing",
     Configured([](testkit::KrvSv& c) { c.vacationInput = "inbox/vac.in"; }), 1,
     "KRV.SV:1: warning: the folder of the vacation input file, \"inbox/\", does not exist"},
    {"file directory missing",
     Configured([](testkit::KrvSv& c) { c.directories = {"A files/none/ Text"}; }), 2,
     "KRV.SV:12: error: directory A \"files/none/\" does not exist"},
    {"file directory without its separator",
     Configured([](testkit::KrvSv& c) { c.directories = {"A files/text Text"}; }), 2,
     "KRV.SV:12: error: directory A \"files/text\" does not end in \"/\" or \"\\\""},
    {"file directory that is a file",
     Configured([](testkit::KrvSv& c) { c.directories = {"A PROCESS.BAT Text"}; }), 2,
     "KRV.SV:12: error: directory A \"PROCESS.BAT\" is not a directory"},
    {"no end of the areas: the directory line is read as an area",
     [](Station& s) { s.EditEof(0, true); }, 2,
     "KRV.SV:11: error: area \"A files/text/ Text\" looks like a directory line: the \"*** EOF\" "
     "of line 12 ended the area list; is the \"*** EOF\" after the areas missing?"},
    {"no end of the directories: the reply texts are read as directories",
     [](Station& s) { s.EditEof(1, true); }, 2,
     "KRV.SV:12: error: the directory list begun here has no \"*** EOF\": it ran to the end of "
     "the file, so the reply texts and the password were read as directory lines"},
    {"one end too many: reply text 0 is an end line", [](Station& s) { s.EditEof(1, false); }, 2,
     "KRV.SV:14: error: reply text 0 is \"*** EOF\""},
    {"a reply text missing: the password is read as reply text 10",
     Configured([](testkit::KrvSv& c) {
       for (int i = 0; i < 10; ++i) c.replies[i] = "Reply " + std::to_string(i) + ".";
       c.replies.pop_back();
     }),
     1, "KRV.SV:24: warning: reply text 10 is one word and no password line follows"},
    {"password that no command line can give",
     Configured([](testkit::KrvSv& c) { c.password = "Zq9 pass"; }), 1,
     "KRV.SV:25: warning: the password holds a blank"},
    {"password that no command line can give is not called accepted",
     Configured([](testkit::KrvSv& c) { c.password = "Zq9-pass"; }), 1,
     "KRV.SV:25: password: set (not shown)\n"},
    {"server max errors 0", Configured([](testkit::KrvSv& c) { c.maxErrors = "0"; }), 2,
     "KRV.SV:6: error: server max errors is 0"},
    {"faulty YES/NO line", Configured([](testkit::KrvSv& c) { c.log = "yes"; }), 2,
     "KRV.SV:10: error: \"yes\" is not valid here: a run ends with \"Init file error at "
     "(YES/NO)...\" (exit code 2)"},
    {"KRV.SV missing", [](Station& s) { fs::remove(s.dir / "KRV.SV"); }, 2,
     "KRV.SV: error: missing in the current directory"},
    {"a template missing", [](Station& s) { fs::remove(s.dir / "HELP.SV"); }, 2,
     "HELP.SV: error: template missing"},
    {"PROCESS.BAT missing with a directory configured",
     [](Station& s) { fs::remove(s.dir / "PROCESS.BAT"); }, 2, "PROCESS.BAT: error: missing"},
    {"COMSPEC unset", [](Station& s) { s.env["COMSPEC"] = testkit::kUnset; }, 2,
     "COMSPEC: error: unset"},
    {"COMSPEC not executable",
     [](Station& s) {
       s.File("shell", "");
       s.env["COMSPEC"] = "shell";
     },
     2, "COMSPEC: error: \"shell\" is not an executable file"},
    {"register not a whole number of records",
     [](Station& s) { s.File("USER.SV", std::string(27, 'x')); }, 2,
     "USER.SV: error: 27 bytes is not a whole number of 26-byte records"},
    {"register read-only", [](Station& s) { s.dir.Write("USER.SV", std::string(26, '\0'), 0444); },
     2, "USER.SV: error: is read-only"},
    {"stop marker present", [](Station& s) { s.File("STOP.SV", ""); }, 2,
     "STOP.SV: error: the stop marker is present"},
    {"files left in the spool", [](Station& s) { s.File("spool/old.txt", "x"); }, 1,
     "KRV.SV:3: warning: 1 file left in the spool (\"old.txt\")"},
    {"spool directory that holds KRV.SV", Configured([](testkit::KrvSv& c) { c.spoolDir = "./"; }),
     2,
     "KRV.SV:3: error: the spool directory \"./\" holds KRV.SV: a run ends at once (exit code 2)"},
    {"spool directory that holds KRV.SV in other letters",
     [](Station& s) { s.File("spool/krv.sv", ""); }, 2,
     "KRV.SV:3: error: the spool directory \"spool/\" holds KRV.SV"},
    {"spool directory that is the hold directory",
     Configured([](testkit::KrvSv& c) { c.spoolDir = "hold/"; }), 2,
     "KRV.SV:3: error: the spool directory \"hold/\" is the hold directory \"hold/\" (line 9): a "
     "run ends at once (exit code 2), since every D, P and ! empties the spool and mails what it "
     "holds, so one request could delete or mail other users' held files"},
    {"spool directory that lies in a file area",
     [](Station& s) {
       // The folder is made first, so that the finding is about where the spool lies and not about
       // a spool directory that does not exist.
       testkit::MakeDir(s.dir / "files/text/spool");
       s.config.spoolDir = "files/text/spool/";
       s.WriteConfig();
     },
     2, "KRV.SV:3: error: the spool directory \"files/text/spool/\" lies in file area A"},
    {"the output directory in the station folder, which holds the spool as it should",
     Configured([](testkit::KrvSv& c) { c.outputDir = "./"; }), 0,
     "Ready: no errors, no warnings."},
    {"a limit that a run refuses",
     [](Station& s) { s.File("LIMITS.SV", "REPLIES_PER_MESSAGE 0\r\n"); }, 2,
     "LIMITS.SV:1: error: REPLIES_PER_MESSAGE 0 is outside 1 to 32767: 0 does not turn the limit "
     "off, and no value does: a run ends at once (exit code 2)"},
    {"an unknown limit", [](Station& s) { s.File("LIMITS.SV", "DAILY_BYTES 1\r\n"); }, 1,
     "LIMITS.SV:1: warning: unknown key \"DAILY_BYTES\": ignored"},
    {"a limit read", [](Station& s) { s.File("LIMITS.SV", ";\r\nREPLIES_PER_MESSAGE 40\r\n"); }, 0,
     "LIMITS.SV:2: replies per message: 40\n"},
    {"file area that holds the register",
     [](Station& s) { s.File("files/text/user.sv", std::string(26, '\0')); }, 2,
     "KRV.SV:12: error: \"files/text/\" holds USER.SV: a file area or the hold directory could "
     "mail"},
    {"file area that holds a link to the register",
     [](Station& s) {
       // 26 bytes are exactly one record, so the register's size gives no finding of its own.
       s.File("USER.SV", std::string(26, '\0'));
       // A relative link target is resolved from the link's own folder: from files/text/, "../../"
       // leads back to the station folder. The link's name has nothing in common with USER.SV, so
       // the name alone cannot give the finding.
       fs::create_symlink("../../USER.SV", s.dir / "files/text/calls.dat");
     },
     2, "KRV.SV:12: error: \"files/text/\" holds USER.SV (as \"calls.dat\"): a file area"},
    {"hold directory that holds KRV.SV", Configured([](testkit::KrvSv& c) { c.holdDir = "./"; }), 2,
     "KRV.SV:9: error: \"./\" holds KRV.SV: a file area"},
    {"password of one tab is unset", Configured([](testkit::KrvSv& c) { c.password = "\t"; }), 0,
     "KRV.SV:25: password: unset (the line holds only blanks or control bytes, which no sender "
     "can type), U and ! are refused\n"},
    {"an empty reply text line: the values shifted, the password read as reply text 10",
     Configured([](testkit::KrvSv& c) {
       for (int i = 0; i < 10; ++i) c.replies[i] = "Reply " + std::to_string(i) + ".";
       c.replies[6] = "";
     }),
     1,
     "KRV.SV:25: warning: reply text 10 is one word and no password line follows: if it is the "
     "password, a reply text above is missing and the password was read as reply text 10; the "
     "values shifted from line 20 if a value was meant there"},
    {"pending reply in the output directory",
     [](Station& s) { s.File("out/.server.007", "SP X\r\n"); }, 1,
     "KRV.SV:4: warning: 1 pending reply (\".server.007\")"},
};

TEST(StationCheck, EachMistakeGivesItsFindingLineAndCode) {
  // The expectations in the loop do not stop it, so one failing case does not hide the results of
  // those after it.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new station for each case keeps one mistake from leaking into the next.
    Station s;
    s.WriteConfig();
    // The set-up must come after WriteConfig(): several of them remove or rewrite KRV.SV, and a
    // later write would undo the mistake.
    c.setUp(s);
    // Taken after the set-up, so the mistake is part of the expected state and only what the check
    // itself changes would differ.
    const auto before = Snapshot(s.dir.path());
    const testkit::RunResult r = s.Check();
    EXPECT_EQ(r.exitCode, c.code) << r.out;
    // The leading line end ties the finding to the start of a report line. Its end is left open
    // unless the finding closes with a line end itself, as "password: set (not shown)" does to
    // prove that nothing follows on that line.
    EXPECT_NE(r.out.find("\n" + c.finding), std::string::npos) << r.out;
    // Both passwords that the table sets as impossible to type begin with these letters, so a
    // report showing only the part before the blank or the hyphen fails too.
    EXPECT_EQ(r.out.find("Zq9"), std::string::npos) << "the password is shown:\n" << r.out;
    // Findings go to standard output alone, even when the exit code is 2.
    EXPECT_EQ(r.err, "");
    // A check that created a lock, a log or a stop marker, or altered a mode, would fail here.
    EXPECT_EQ(Snapshot(s.dir.path()), before);
  }
}

TEST(StationCheck, UnwritableOutputDirectoryIsAnError) {
  // Permission bits do not stop root from writing, so the mode set below would have no effect for
  // it.
  if (geteuid() == 0) GTEST_SKIP() << "root may write every directory";
  Station s;
  s.WriteConfig();
  // Mode 0555 takes away writing for everyone but leaves the directory readable and enterable, so
  // it exists and lacks only the permission under test.
  chmod((s.dir / "out").c_str(), 0555);
  const testkit::RunResult r = s.Check();
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.out.find("\nKRV.SV:4: error: output directory \"out/\" is not writable"),
            std::string::npos)
      << r.out;
}

TEST(StationCheck, ExampleStationIsReady) {
  // This is the testkit's own station, not the one defined above, so the templates and the
  // directory come from the copied example and not from that constructor.
  testkit::Station s;
  s.CopyExample("station");
  const auto before = Snapshot(s.dir.path());
  const testkit::RunResult r = s.Run({"--check"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // With a line end on both sides, the verdict has to be a whole line of the report.
  EXPECT_NE(r.out.find("\nReady: no errors, no warnings.\n"), std::string::npos) << r.out;
  EXPECT_EQ(Snapshot(s.dir.path()), before);
}

TEST(StationCheck, OnlyTheWordAloneChecks) {
  // With another word, "--check" is a parameter like any other.
  Station s;
  s.WriteConfig();
  // Run() is called directly because Check() can pass only the single word. "-N" is a valid
  // parameter, so the refusal must come from the second word.
  const testkit::RunResult r = s.Run({"-N", "--check"});
  EXPECT_EQ(r.exitCode, 2);
  // The heading of a check must be missing: the exit code alone would not tell a refused parameter
  // from a check that found an error, as both give 2.
  EXPECT_EQ(r.out.find("Checking the station"), std::string::npos);
  EXPECT_NE(r.out.find("Abnormal parameter '--check'..."), std::string::npos) << r.out;
}

TEST(StationCheck, WarnsOfAStationLockOthersCanOpen) {
  Station s;
  s.WriteConfig();
  const std::string warning = "KRV.LCK: warning: other users may open the station lock";
  // Reading by group and others (0644) and access by the group alone (0660) must each give the
  // warning; only the owner's 0600 is silent.
  for (const mode_t mode : {0600, 0644, 0660}) {
    s.File("KRV.LCK", "");
    // The mode is set explicitly, since the mode of a newly created file depends on the umask.
    chmod((s.dir / "KRV.LCK").c_str(), mode);
    const testkit::RunResult r = s.Check();
    // Both sides are truth values, so one line covers presence and absence. The mode is printed in
    // decimal: 0644 appears as 420.
    EXPECT_EQ(r.out.find(warning) != std::string::npos, mode != 0600) << mode << "\n" << r.out;
  }
  // A run creates it for its owner alone.
  fs::remove(s.dir / "KRV.LCK");
  // The loop leaves the lock with mode 0660. It was removed just above so that this run has to
  // make its own and does not reuse that one.
  EXPECT_EQ(s.Run().exitCode, 0);
  EXPECT_EQ(s.Check().out.find(warning), std::string::npos);
}

TEST(StationCheck, WarnsOfAConfigurationOthersCanRead) {
  Station s;
  s.WriteConfig();
  const std::string warning =
      "KRV.SV: warning: every user of this machine may read it, and it holds the password and "
      "names the station's files; make it the station owner's alone: chmod 600 KRV.SV\n";
  // The group may be the one a guide's set-up gives the BBS side.
  for (const mode_t mode : {0600, 0640, 0644, 0604}) {
    // The trace shows the mode in decimal, so 0640 appears as 416.
    SCOPED_TRACE(mode);
    chmod((s.dir / "KRV.SV").c_str(), mode);
    const testkit::RunResult r = s.Check();
    // Only the read bit for others counts: 0604 & 04 is 4 and warns, 0640 & 04 is 0 and does not.
    const bool warned = (mode & S_IROTH) != 0;
    EXPECT_EQ(r.out.find("\n" + warning) != std::string::npos, warned) << r.out;
    // The station is otherwise ready, so this one warning is what raises the exit code from 0 to
    // 1.
    EXPECT_EQ(r.exitCode, warned ? 1 : 0) << r.out;
  }
}

}  // namespace

}  // namespace krv
