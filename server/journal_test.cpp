// Tests of the journal in a run: the resume after a handled failure, and
// every state a power cut could leave in a pass of a small service over an
// input file, with the reply table of the output directory.
#include "journal/journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include "platform/durable_ops.h"
#include "server/reply_numbers.h"
#include "server/restart_cleanup.h"
#include "testkit/power_cut.h"
#include "testkit/scratch.h"

namespace krv {

namespace {

namespace fs = std::filesystem;
using testkit::Exists;
using testkit::ReadFile;
using testkit::WriteFile;

// --- a small service whose effects are those of a run ---
//
// Each line of IN.TXT is one message: "<kind> <user>". V makes a reply and
// counts the user in USER.SV (four digits per user); S sends the held file
// HOLD/U<user>.001 and removes it (R the same, set aside at once); H, as D
// with held files after its batch file, makes two (odd users three) held
// files HOLD/U<user>.NNN under their own names; W, an outside writer, makes
// the held name HOLD/U<user>.<2 * user> itself; "!" runs a command
// (a line in CMD.OUT) and mails its output; U writes UP.TXT; F fails while
// FAIL.FLAG exists. Each message logs a line. The reply text carries the
// number of the message in the pass, which the resume state keeps.

constexpr const char* kInput = "IN.TXT";
constexpr std::size_t kCountSize = 4;
constexpr std::size_t kGroup = 3;  // messages per commit in the power-cut tests

// Writes through the recorder while one records the run.
struct Writer {
  testkit::PowerCutRecorder* rec = nullptr;
  void Write(const std::string& path, const std::string& bytes) const {
    if (rec != nullptr) {
      rec->Write(path, bytes);
    } else {
      WriteFile(path, bytes);
    }
  }
  void Append(const std::string& path, const std::string& bytes) const {
    if (rec != nullptr) {
      rec->Append(path, bytes);
    } else {
      WriteFile(path, ReadFile(path) + bytes);
    }
  }
};

int ReplyNumber(const std::string& name) {
  const std::string stem = name[0] == '.' ? name.substr(1) : name;
  return stem.rfind("server.", 0) == 0 ? std::stoi(stem.substr(7)) : 0;
}

// Replies under their own names at once, kept by the journal's table of
// replies (else under pending names, renamed at the commit).
bool tabledReplies = false;

// The next free reply number: past every name, pending ones included.
void WriteReply(Journal& j, const Writer& out, const std::string& text) {
  int last = 0;
  for (const auto& e : fs::directory_iterator("OUT")) {
    last = std::max(last, ReplyNumber(e.path().filename().string()));
  }
  if (tabledReplies) {
    std::string n = std::to_string(last + 1);
    n.insert(0, 3 - std::min<std::size_t>(3, n.size()), '0');
    // The journal holds that the run may make the name before it exists,
    // two numbers at a time: records of numbers taken within a group.
    const std::size_t bit = static_cast<std::size_t>(last + 1 + 32768);
    if (!j.ReplyMayBeMade(bit)) {
      EXPECT_EQ(j.MayMakeReplies({bit, bit + 1}), 0);
    }
    out.Write("OUT/server." + n, text);
    j.StageReply("OUT/server." + n, ReplyNameBits("OUT/", "OUT/server." + n));
    return;
  }
  const std::string n = std::to_string(last + 1);
  out.Write("OUT/.server." + n, text);
  j.StageRename("OUT/.server." + n, "OUT/server." + n);
}

// The number after every held name of `user`, hidden ones included.
int NextHeldNumber(int user) {
  const std::string stem = "U" + std::to_string(user) + ".";
  int last = 0;
  for (const auto& e : fs::directory_iterator("HOLD")) {
    std::string name = e.path().filename().string();
    if (name[0] == '.') name = name.substr(1, name.find(".sent") - 1);
    if (name.rfind(stem, 0) == 0) last = std::max(last, std::stoi(name.substr(stem.size())));
  }
  return last + 1;
}

std::string HeldName(int user, int number) {
  std::string n = std::to_string(number);
  n.insert(0, 3 - std::min<std::size_t>(3, n.size()), '0');
  return "HOLD/U" + std::to_string(user) + "." + n;
}

void Count(Journal& j, int user) {
  const std::uint64_t offset = static_cast<std::uint64_t>(user) * kCountSize;
  std::string bytes;
  ASSERT_EQ(platform::ReadFilePart("USER.SV", offset, kCountSize, bytes), 0);
  j.OverlayStagedWrites("USER.SV", offset, kCountSize, bytes);
  std::string next = std::to_string(std::stoi(bytes) + 1);
  next.insert(0, kCountSize - next.size(), '0');
  j.StageWrite("USER.SV", offset, next);
}

// One pass over IN.TXT, from where the journal says. False when F failed.
bool RunPass(Journal& j, const Writer& out, std::size_t group) {
  j.SetPolicy(GroupPolicy{.messages = group, .bytes = GroupPolicy().bytes});
  ResumePoint point;
  EXPECT_EQ(j.StartInput(kInput, point), 0);
  EXPECT_EQ(j.AttachLog("LOG.SV"), 0);
  const std::string input = ReadFile(kInput);
  int number = point.resumeState.empty() ? 0 : std::stoi(point.resumeState);
  std::size_t at = point.offset;
  while (at < input.size()) {
    const std::size_t end = input.find("\r\n", at) + 2;
    const char kind = input[at];
    const int user = input[at + 2] - '0';
    const std::string id = std::to_string(at);
    ++number;
    switch (kind) {
      case 'V':
        WriteReply(j, out, "reply " + id + " #" + std::to_string(number));
        Count(j, user);
        break;
      case '!':
        if (CommandBegun(point, at)) {
          j.StageLog("msg " + id + ": not run again\r\n");
          break;
        }
        EXPECT_EQ(j.BeginCommand(at), 0);
        out.Append("CMD.OUT", "ran " + id + "\n");
        WriteReply(j, out, "output " + id);
        break;
      case 'S': {
        const std::string held = "HOLD/U" + std::to_string(user) + ".001";
        if (Exists(held) && !j.RemovalStaged(held)) {
          WriteReply(j, out, ReadFile(held));
          j.StageRemoval(held);
        } else {
          WriteReply(j, out, "nothing held " + id);
        }
        break;
      }
      case 'R': {
        const std::string held = HeldName(user, 1);
        if (Exists(held)) {
          WriteReply(j, out, ReadFile(held));
          EXPECT_EQ(j.RemoveAtOnce(held), 0);
        } else {
          WriteReply(j, out, "nothing held " + id);
        }
        break;
      }
      case 'H':
        EXPECT_EQ(j.BeforeOutsideWriter(), 0);
        for (int k = 0; k < 2 + user % 2; ++k) {
          const std::string held = HeldName(user, NextHeldNumber(user));
          EXPECT_EQ(j.BeforeMaking(held), 0);
          out.Write(held, "held " + id + " " + std::to_string(k));
        }
        break;
      case 'D':    // as H, the batch file's barrier foreseeing the held names
      case 'B': {  // and the batch file moves SRC<user> to U<user>.001
        const std::string first = HeldName(user, NextHeldNumber(user));
        EXPECT_EQ(j.BeforeOutsideWriter({first}), 0);
        const std::string source = "SRC" + std::to_string(user);
        if (kind == 'B' && Exists(source)) {
          out.Write(HeldName(user, 1), ReadFile(source));
          EXPECT_EQ(platform::SyncPlaces({"HOLD/"}), 0);  // before the source goes
          EXPECT_EQ(platform::RemoveIfPresent(source), 0);
        }
        for (int k = 0; k < 2 + user % 2; ++k) {
          const std::string held = HeldName(user, NextHeldNumber(user));
          // Foreseen by the barrier's record: no record of its own.
          const std::uintmax_t journalBytes = fs::file_size(kJournalName);
          EXPECT_EQ(j.BeforeMaking(held), 0);
          EXPECT_EQ(fs::file_size(kJournalName), journalBytes) << held;
          out.Write(held, "held " + id + " " + std::to_string(k));
        }
        break;
      }
      case 'W': {
        EXPECT_EQ(j.BeforeOutsideWriter(), 0);
        const std::string held = HeldName(user, 2 * user);  // whichever run writes it
        out.Write(held, "outside " + id);
        j.NotePlace(held);
        break;
      }
      case 'X':  // a reply, then U in the same message
        WriteReply(j, out, "before up " + id);
        [[fallthrough]];
      case 'U':
        EXPECT_EQ(j.BeforeOutsideWriter(), 0);
        out.Write("UP.TXT", "up " + id);
        j.NotePlace("UP.TXT");
        break;
      case 'F':
        if (Exists("FAIL.FLAG")) {
          j.DropMessage();
          EXPECT_EQ(j.Commit(), 0);
          return false;
        }
        WriteReply(j, out, "reply " + id + " #" + std::to_string(number));
        break;
    }
    j.StageLog("msg " + id + "\r\n");
    j.CompleteMessage(end, std::to_string(number));
    EXPECT_EQ(j.CommitIfDue(), 0);
    at = end;
  }
  EXPECT_EQ(j.FinishInput(), 0);
  EXPECT_EQ(platform::RemoveIfPresent(kInput), 0);
  EXPECT_EQ(j.ForgetInput(kInput), 0);
  return true;
}

// A restart: the journal opened (twice: replaying must be repeatable), the
// pending replies removed, the pass resumed.
void Restart(std::size_t group, const Writer& out = Writer{}) {
  Journal j;
  ASSERT_EQ(j.Open(StationNames()), 0);
  ASSERT_EQ(j.Open(StationNames()), 0);
  std::vector<std::string> pending;
  for (const auto& e : fs::directory_iterator("OUT")) {
    if (e.path().filename().string()[0] == '.') pending.push_back(e.path().string());
  }
  for (const std::string& name : pending) ASSERT_EQ(platform::RemoveIfPresent(name), 0);
  if (tabledReplies) RemoveUncommittedReplies("OUT/", j);
  RestoreUnsentHeldFiles("HOLD/");
  if (Exists(kInput)) {
    EXPECT_TRUE(RunPass(j, out, group));
  }
}

void MakeStation(const std::string& messages) {
  testkit::MakeDir("OUT");
  testkit::MakeDir("HOLD");
  WriteFile("HOLD/U2.001", "held for 2");
  WriteFile(kInput, messages);
  WriteFile("USER.SV", std::string(4 * kCountSize, '0'));
}

std::multiset<std::string> Replies() {
  std::multiset<std::string> replies;
  for (const auto& e : fs::directory_iterator("OUT")) {
    const std::string name = e.path().filename().string();
    EXPECT_NE(name[0], '.') << "a pending reply is left: " << name;
    replies.insert(ReadFile(e.path().string()));
  }
  return replies;
}

std::vector<std::string> Lines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t next = text.find(end, at);
    if (next == std::string::npos) next = text.size();  // a torn last line
    lines.push_back(text.substr(at, next - at));
    at = next + end.size();
  }
  return lines;
}

// The station after a pass that may have been cut off and resumed, beside
// the uninterrupted one: every message's effects once. A "!" that had
// begun is not run again; then the log says so and its output is not
// mailed.
void ExpectSameEffects(const fs::path& expected) {
  std::vector<std::string> log = Lines(ReadFile("LOG.SV"), "\r\n");
  std::multiset<std::string> expectedReplies;
  for (const auto& e : fs::directory_iterator(expected / "OUT")) {
    expectedReplies.insert(ReadFile(e.path().string()));
  }
  std::set<std::string> notes;
  for (const std::string& line : log) {
    const std::size_t colon = line.find(": not run again");
    if (colon == std::string::npos) continue;
    const std::string id = line.substr(4, colon - 4);
    EXPECT_TRUE(notes.insert(id).second) << "told twice: " << line;
    expectedReplies.erase(expectedReplies.find("output " + id));
  }
  std::erase_if(log, [](const std::string& l) { return l.find("not run again") != l.npos; });
  EXPECT_EQ(log, Lines(ReadFile((expected / "LOG.SV").string()), "\r\n"));
  EXPECT_EQ(Replies(), expectedReplies);
  EXPECT_EQ(ReadFile("USER.SV"), ReadFile((expected / "USER.SV").string()));
  EXPECT_EQ(ReadFile("UP.TXT"), ReadFile((expected / "UP.TXT").string()));
  const auto held = [](const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir / "HOLD")) {
      files[e.path().filename().string()] = ReadFile(e.path().string());
    }
    return files;
  };
  EXPECT_EQ(held(fs::current_path()), held(expected));
  // Each command ran at most once, and one that did not run is told of.
  // A power cut may have torn a command's own line (it is not synced), so
  // the next one may follow it on the same line.
  const std::string commands = ReadFile("CMD.OUT");
  const auto timesRun = [&commands](const std::string& id) {
    std::size_t n = 0;
    const std::string line = "ran " + id + "\n";
    for (std::size_t at = commands.find(line); at != std::string::npos;
         at = commands.find(line, at + 1)) {
      ++n;
    }
    return n;
  };
  for (const std::string& line : Lines(ReadFile((expected / "CMD.OUT").string()), "\n")) {
    const std::string id = line.substr(4);
    EXPECT_LE(timesRun(id), 1u) << "ran twice: " << id;
    if (timesRun(id) == 0) {
      EXPECT_EQ(notes.count(id), 1u) << "lost without a word: " << id;
    }
  }
  EXPECT_FALSE(Exists(kInput));
  std::string bytes;
  ASSERT_EQ(platform::ReadWholeFile(kJournalName, bytes), 0);
  std::uint64_t whole = 0;
  const std::vector<JournalRecord> records = DecodeJournal(bytes, whole);
  ASSERT_FALSE(records.empty());
  EXPECT_TRUE(records.back().inputs.empty()) << "the deleted input is still known";
}

// Restarts on each state, in a directory of its own, and compares the
// station with the uninterrupted run's in `expected`.
void ExpectEachStateResumes(const std::vector<testkit::FileTree>& states,
                            const fs::path& expected) {
  // On a memory file system where the host has one: the simulator decides
  // what a sync made durable, and a disk's syncs would only cost time.
  std::optional<testkit::ScopedEnv> memory;
  if (fs::is_directory("/dev/shm")) memory.emplace("TMPDIR", "/dev/shm");
  const testkit::ScratchDir restarts;
  memory.reset();
  int failures = 0;
  const auto parts = [] {
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
  };
  for (std::size_t i = 0; i < states.size() && failures < 3; ++i) {
    const int partsBefore = parts();
    SCOPED_TRACE("power-cut state " + std::to_string(i));
    const std::string dir = restarts / std::to_string(i);
    testkit::WriteTree(states[i], dir);
    {
      const testkit::ScopedCwd cwd(dir);
      // A reply the sysop put back after the power cut, above the numbers
      // the run used: no restart takes it for one of the run's.
      WriteFile("OUT/server.900", "the sysop's");
      Restart(kGroup);
      EXPECT_EQ(ReadFile("OUT/server.900"), "the sysop's");
      fs::remove("OUT/server.900");
      ExpectSameEffects(expected);
    }
    fs::remove_all(dir);
    if (parts() != partsBefore) ++failures;  // three states that fail tell enough
  }
}

bool LastRecordHasEffects(const testkit::FileTree& state) {
  const auto found = state.files.find(kJournalName);
  if (found == state.files.end()) return false;
  std::uint64_t whole = 0;
  const std::vector<JournalRecord> records = DecodeJournal(found->second, whole);
  return !records.empty() && !records.back().effects.Empty();
}

class JournalTest : public testkit::ScratchDirTest {};

// The states a power cut could leave in an uninterrupted pass, which is
// left in the current directory. Two users answered twice in one group
// (the counts read through the staged state), commands (two in a row), a
// held file sent and asked for again in the same group, uploads, group
// commits of three.
constexpr const char* kPass =
    "V 0\r\nV 1\r\nV 0\r\n! 2\r\nV 1\r\nS 2\r\nS 2\r\nU 3\r\nV 0\r\nV 2\r\n"
    "V 0\r\n! 1\r\n! 2\r\nV 3\r\nV 0\r\nU 1\r\nV 0\r\nV 1\r\nV 1\r\nV 2\r\n";

std::vector<testkit::FileTree> StatesOfAPass(const std::string& messages = kPass) {
  MakeStation(messages);
  testkit::PowerCutRecorder rec;
  Journal j;
  EXPECT_EQ(j.Open(StationNames()), 0);
  if (tabledReplies) RemoveUncommittedReplies("OUT/", j);
  EXPECT_TRUE(RunPass(j, Writer{&rec}, kGroup));
  rec.Stop();
  return testkit::PowerCutStates(rec.start(), rec.ops());
}

TEST_F(JournalTest, EveryPowerCutStateResumesWithEachMessageOnce) {
  const std::vector<testkit::FileTree> states = StatesOfAPass();
  // The uninterrupted pass itself, which every state is held to.
  EXPECT_EQ(ReadFile("USER.SV"), "0006000400020001");
  const std::multiset<std::string> replies = Replies();
  EXPECT_EQ(replies.size(), 18u);
  EXPECT_EQ(replies.count("held for 2"), 1u);
  EXPECT_EQ(replies.count("nothing held 30"), 1u);
  EXPECT_EQ(ReadFile("CMD.OUT"), "ran 15\nran 55\nran 60\n");
  EXPECT_EQ(ReadFile("UP.TXT"), "up 75");
  ASSERT_GT(states.size(), 300u);
  ExpectEachStateResumes(states, fs::current_path());
}

// Replies linked under their names at once: a restart removes those that
// the last record's table does not hold, whatever the power cut kept.
TEST_F(JournalTest, RepliesUnderTheirNamesAreUndoneUnlessCommitted) {
  tabledReplies = true;
  // With a reply linked before an outside writer's record in one message.
  std::string messages = kPass;
  messages.replace(messages.find("U 3"), 1, "X");
  const std::vector<testkit::FileTree> states = StatesOfAPass(messages);
  EXPECT_EQ(Replies().size(), 19u);
  EXPECT_TRUE(Exists("OUT/server.019"));
  ASSERT_GT(states.size(), 250u);
  ExpectEachStateResumes(states, fs::current_path());
  tabledReplies = false;
}

// Held files made under their own names at once (some of them under a
// name the journal foresaw), sent and set aside at once, and held names an
// outside writer makes right after the journal foresaw them: a restart
// removes what messages not handled made and gives back what they set
// aside, and nothing else.
TEST_F(JournalTest, HeldFilesMadeAndSentAtOnceAreUndoneUnlessCommitted) {
  const std::vector<testkit::FileTree> states = StatesOfAPass(
      "H 2\r\nW 2\r\nV 0\r\nH 1\r\nR 1\r\nV 1\r\nH 2\r\nR 2\r\nV 0\r\nH 1\r\n"
      "R 1\r\n");
  EXPECT_EQ(testkit::ListDir("HOLD"),
            (std::vector<std::string>{"U1.002", "U1.003", "U1.004", "U1.005", "U1.006", "U2.002",
                                      "U2.003", "U2.004", "U2.005", "U2.006"}));
  EXPECT_EQ(ReadFile("HOLD/U2.004"), "outside 5");
  EXPECT_EQ(Replies().count("held 15 0"), 1u);
  EXPECT_EQ(Replies().count("held for 2"), 1u);
  ASSERT_GT(states.size(), 200u);
  ExpectEachStateResumes(states, fs::current_path());
}

// Held names foreseen by the batch file's barrier, made after it with no
// record of their own, and a batch file that moves a file of its own to the
// first foreseen name: a restart removes the held files the run made for
// messages not handled, and keeps the batch file's file (which no rerun
// could bring back), whatever the power cut kept.
TEST_F(JournalTest, HeldNamesForeseenAcrossABatchFileAreUndoneOnlyWhereTheRunMadeThem) {
  WriteFile("SRC0", "moved by the batch file of 0");
  WriteFile("SRC3", "moved by the batch file of 3");
  const std::vector<testkit::FileTree> states =
      StatesOfAPass("D 1\r\nB 3\r\nV 0\r\nR 1\r\nD 1\r\nB 0\r\nV 1\r\nD 2\r\nR 2\r\nD 3\r\n");
  EXPECT_EQ(testkit::ListDir("HOLD"),
            (std::vector<std::string>{"U0.001", "U0.002", "U0.003", "U1.002", "U1.003", "U1.004",
                                      "U1.005", "U1.006", "U2.002", "U2.003", "U3.001", "U3.002",
                                      "U3.003", "U3.004", "U3.005", "U3.006", "U3.007"}));
  EXPECT_EQ(ReadFile("HOLD/U3.001"), "moved by the batch file of 3");
  EXPECT_EQ(ReadFile("HOLD/U0.001"), "moved by the batch file of 0");
  EXPECT_EQ(ReadFile("HOLD/U3.002"), "held 5 0");  // U3.001 was the name foreseen
  ASSERT_GT(states.size(), 200u);
  ExpectEachStateResumes(states, fs::current_path());
}

TEST_F(JournalTest, APowerCutDuringTheRestartResumesToo) {
  // From a state whose last record is still to be applied, while the input
  // is not yet handled to its end.
  const std::vector<testkit::FileTree> states = StatesOfAPass();
  const auto replaying = std::find_if(states.begin(), states.end(), [](const auto& state) {
    return LastRecordHasEffects(state) && state.files.count(kInput) != 0;
  });
  ASSERT_NE(replaying, states.end());
  const testkit::ScratchDir again;
  testkit::WriteTree(*replaying, again.path());
  std::vector<testkit::FileTree> during;
  {
    const testkit::ScopedCwd cwd(again.path());
    testkit::PowerCutRecorder rec;
    Restart(kGroup, Writer{&rec});
    rec.Stop();
    during = testkit::PowerCutStates(rec.start(), rec.ops());
  }
  ASSERT_GT(during.size(), 300u);
  ExpectEachStateResumes(during, fs::current_path());
}

TEST_F(JournalTest, AHandledFailureResumesAtTheFailedMessage) {
  MakeStation("V 0\r\nV 1\r\nF 2\r\nV 0\r\n");
  const std::string before = ReadFile(kInput);
  WriteFile("FAIL.FLAG", "");
  Journal j;
  ASSERT_EQ(j.Open(StationNames()), 0);
  EXPECT_FALSE(RunPass(j, Writer{}, 100));
  // The two before it are made, no more.
  EXPECT_EQ(Replies(), (std::multiset<std::string>{"reply 0 #1", "reply 5 #2"}));
  EXPECT_EQ(ReadFile("USER.SV"), "0001000100000000");
  EXPECT_EQ(ReadFile("LOG.SV"), "msg 0\r\nmsg 5\r\n");

  // Mail appended after the handled point does not change the file's identity.
  WriteFile(kInput, before + "V 3\r\n");
  fs::remove("FAIL.FLAG");
  Restart(100);
  EXPECT_EQ(Replies(), (std::multiset<std::string>{"reply 0 #1", "reply 5 #2", "reply 10 #3",
                                                   "reply 15 #4", "reply 20 #5"}));
  EXPECT_EQ(ReadFile("USER.SV"), "0002000100000001");
  EXPECT_EQ(ReadFile("LOG.SV"), "msg 0\r\nmsg 5\r\nmsg 10\r\nmsg 15\r\nmsg 20\r\n");
  EXPECT_FALSE(Exists(kInput));
}

TEST_F(JournalTest, AFileThatDiffersBeforeTheHandledPointStartsAgain) {
  MakeStation("V 0\r\nF 1\r\n");
  WriteFile("FAIL.FLAG", "");
  Journal j;
  ASSERT_EQ(j.Open(StationNames()), 0);
  EXPECT_FALSE(RunPass(j, Writer{}, 100));
  struct Case {
    std::string input;
    bool differs;
    std::uint64_t offset;
  };
  const Case cases[] = {
      {"V 0\r\nF 1\r\n", false, 5},
      {"V 0\r\n", false, 5},
      {"V 1\r\nF 1\r\n", true, 0},  // another first message
      {"V 0", true, 0},             // shorter than what was handled
  };
  for (const Case& c : cases) {
    WriteFile(kInput, c.input);
    Journal again;
    ASSERT_EQ(again.Open(StationNames()), 0);
    ResumePoint point;
    ASSERT_EQ(again.StartInput(kInput, point), 0);
    EXPECT_EQ(point.differs, c.differs) << c.input;
    EXPECT_EQ(point.offset, c.offset) << c.input;
  }
  // A journal that knows a file no longer there forgets it.
  fs::remove(kInput);
  Journal gone;
  ASSERT_EQ(gone.Open(StationNames()), 0);
  EXPECT_TRUE(gone.inputs().empty());
}

}  // namespace

}  // namespace krv
