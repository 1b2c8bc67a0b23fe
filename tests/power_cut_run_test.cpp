// A power cut at any point of a whole run: the run is made in this process
// with every file operation recorded, each state a power cut could leave is
// built from the record, and the server restarts on it. After the restart
// the station must hold what the uninterrupted run made: every reply,
// invoice and held copy once and whole, the held file gone, each register
// count once, the bytes of the held file sent counted once in the ledger.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ledger/ledger_format.h"
#include "platform/run_end.h"
#include "server/exit_codes.h"
#include "server/main_sequence.h"
#include "server/run_context.h"
#include "testkit/power_cut.h"
#include "testkit/run.h"

namespace krv {

namespace {

namespace fs = std::filesystem;
using testkit::FileTree;

// Every template names the message it answers on its second line ("KIND
// [message id]"): that line tells one reply from another.
void MakeStation(testkit::Station& s) {
  s.AddFileDirectory('A', "files/text/", "Text");
  s.File("files/text/README.TXT", "read me\r\n");
  s.WriteConfig();
  s.TextFile("VACATION.SV", {"SP $t @ $h < $f", "VACATION [$I] c=$c", "Away."});
  s.TextFile("INVOICE.SV", {"SP $t", "INVOICE [$I]", "$C", "#END"});
  s.TextFile("HELP.SV", {"SP $t", "HELP [$I]"});
  s.TextFile("LIST.SV", {"SP $t", "LIST $d [$I]", "$C"});
  s.TextFile("INFO.SV", {"SP $t", "INFO [$I]"});
  s.TextFile("FILE.SV", {"SP $t", "FILE [$I] $i"});
  s.File("hold/JA1ABC.001", testkit::CrLf({"SP JA1ABC", "HELD [JA1ABC.001]", "held text"}));
  s.File("USER.SV", testkit::RegisterRecord("JA1AAA", 0, 0, "250101", "250101", 1) +
                        testkit::RegisterRecord("JA1BBB", 1, 0, "250101", "250101", 1) +
                        testkit::RegisterRecord("JA1ABC", 0, 2, "250101", "250101", 1));
  // Vacation replies to known users, one answered twice, and a new user.
  s.MailFile("vac.in", {{.from = "JA1AAA@JA1BBS", .messageId = "V1"},
                        {.from = "JA1BBB@JA1BBS", .messageId = "V2"},
                        {.from = "JA1BBB@JA1BBS", .messageId = "V3"},
                        {.from = "JA1NEW@JA1BBS", .messageId = "V4"}});
  // File server requests with the invoice on: help, a listing, the held
  // file sent; the new user of the vacation pass asks too.
  s.MailFile("fs.in", {{.from = "JA1ABC@JA1BBS", .messageId = "F1", .body = {"H", "WA", "S 1"}},
                       {.from = "JA1BBB@JA1BBS", .messageId = "F2", .body = {"WA"}},
                       {.from = "JA1NEW@JA1BBS", .messageId = "F3", .body = {"H"}}});
}

// The second line of a reply up to its "]": "" for one cut before it.
std::string ReplyTag(const std::string& reply) {
  const std::size_t second = reply.find("\r\n");
  if (second == std::string::npos) return "";
  const std::size_t end = reply.find_first_of("]\r", second + 2);
  if (end == std::string::npos || reply[end] != ']') return "";
  return reply.substr(second + 2, end + 1 - second - 2);
}

struct Counts {
  int vacation = 0;
  int fileServer = 0;
  int records = 0;
};

// What the rule is about in a station's tree.
struct Effects {
  std::map<std::string, std::vector<std::string>> replies;  // by tag
  std::vector<std::string> untagged;                        // cut before the tag
  std::map<std::string, std::string> held;                  // hold/ by name
  std::map<std::string, Counts> users;
  std::map<std::string, std::uint64_t> ledger;  // bytes sent by callsign
  std::vector<std::string> leftovers;           // pending names, input files
};

Effects EffectsOf(const FileTree& tree) {
  Effects fx;
  for (const auto& [path, bytes] : tree.files) {
    const std::string name = fs::path(path).filename().string();
    const std::string dir = fs::path(path).parent_path().string();
    if (path == "out/SYSOP.000") {
      continue;  // the failure report: the restart's exit code tells of it
    } else if ((dir == "out" || dir == "hold") && name[0] == '.') {
      fx.leftovers.push_back(path);
    } else if (dir == "out") {
      const std::string tag = ReplyTag(bytes);
      if (tag.empty()) {
        fx.untagged.push_back(path);
      } else {
        fx.replies[tag].push_back(bytes);
      }
    } else if (dir == "hold") {
      fx.held[name] = bytes;
    } else if (path == "vac.in" || path == "fs.in") {
      fx.leftovers.push_back(path);
    }
  }
  const auto reg = tree.files.find("USER.SV");
  if (reg != tree.files.end()) {
    for (const std::string& record : testkit::RegisterRecords(reg->second)) {
      const testkit::RegisterFields f = testkit::DecodeRegisterRecord(record);
      Counts& c = fx.users[f.call];
      c.vacation += f.vacation;
      c.fileServer += f.fileServer;
      ++c.records;
    }
    if (reg->second.size() % testkit::kRegisterRecordSize != 0) {
      fx.leftovers.push_back("USER.SV cut inside a record");
    }
  }
  const auto ledger = tree.files.find(kLedgerName);
  if (ledger != tree.files.end()) {
    const LedgerDecoded decoded = DecodeLedger(ledger->second);
    if (decoded.error != LedgerError::kNone) fx.leftovers.push_back("LEDGER.SV damaged");
    for (const LedgerSlot& slot : decoded.slots) {
      if (!slot.Free()) fx.ledger[slot.callsign] += slot.bytes;
    }
  }
  return fx;
}

// The faults of a restarted station against the uninterrupted run's, by
// kind: something made twice, something lost, a reply partial, a reply
// other than the run's (made again from a count already raised), anything
// else.
struct Faults {
  std::vector<std::string> doubled, lost, partial, differs, other;
  bool Any() const {
    return !doubled.empty() || !lost.empty() || !partial.empty() || !differs.empty() ||
           !other.empty();
  }
};

Faults Compare(const Effects& got, const Effects& want) {
  Faults f;
  for (const auto& [tag, replies] : got.replies) {
    const auto expected = want.replies.find(tag);
    if (expected == want.replies.end()) {
      f.other.push_back("a reply no message asked for: " + tag);
      continue;
    }
    if (replies.size() > 1) f.doubled.push_back(std::to_string(replies.size()) + " x " + tag);
    for (const std::string& reply : replies) {
      if (reply == expected->second[0]) continue;
      if (expected->second[0].rfind(reply, 0) == 0) {
        f.partial.push_back(tag);
      } else {
        f.differs.push_back(tag);
      }
    }
  }
  for (const auto& [tag, replies] : want.replies) {
    if (got.replies.count(tag) == 0) f.lost.push_back(tag);
  }
  for (const std::string& path : got.untagged) f.partial.push_back(path);
  for (const auto& [name, bytes] : got.held) {
    if (want.held.count(name) != 0) continue;
    // Kept after it was sent, it would be sent again.
    if (got.replies.count(ReplyTag(bytes)) != 0) {
      f.doubled.push_back("held file kept after it was sent: " + name);
    } else {
      f.lost.push_back("held file not sent: " + name);
    }
  }
  for (const auto& [call, counts] : want.users) {
    const auto found = got.users.find(call);
    const Counts c = found == got.users.end() ? Counts{} : found->second;
    const std::string counted = call + " counted " + std::to_string(c.vacation) + "/" +
                                std::to_string(c.fileServer) + " in " + std::to_string(c.records) +
                                " records, not " + std::to_string(counts.vacation) + "/" +
                                std::to_string(counts.fileServer);
    if (c.records > 1 || c.vacation > counts.vacation || c.fileServer > counts.fileServer) {
      f.doubled.push_back(counted);
    } else if (c.records == 0 || c.vacation < counts.vacation || c.fileServer < counts.fileServer) {
      f.lost.push_back(counted);
    }
  }
  std::map<std::string, std::uint64_t> calls = want.ledger;
  calls.insert(got.ledger.begin(), got.ledger.end());
  for (const auto& [call, unused] : calls) {
    const auto w = want.ledger.find(call);
    const auto g = got.ledger.find(call);
    const std::uint64_t wanted = w == want.ledger.end() ? 0 : w->second;
    const std::uint64_t had = g == got.ledger.end() ? 0 : g->second;
    const std::string sent =
        "ledger: " + call + " " + std::to_string(had) + " bytes, not " + std::to_string(wanted);
    if (had > wanted) f.doubled.push_back(sent);
    if (had < wanted) f.lost.push_back(sent);
  }
  for (const std::string& left : got.leftovers) f.other.push_back("left: " + left);
  return f;
}

// Restarts the server on the station in `dir` in a child of this process,
// its output into the file `output`: its exit code. The child runs what
// krv-server runs after its start, without the cost of starting a program
// per state (which a sanitizer build multiplies).
int Restart(const std::string& dir, const std::string& output) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0 || ::chdir(dir.c_str()) != 0) {
      std::_Exit(127);
    }
    RunContext ctx;
    RunServer(ctx, {"-N"});  // ends the child, whichever way the run ends
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Join(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& p : parts) text += (text.empty() ? "" : ", ") + p;
  return text;
}

TEST(PowerCutRun, EveryStateRestartsToEachEffectOnce) {
  // On a memory file system where the host has one: the simulator decides
  // what a sync made durable, and a disk's syncs would only cost time.
  std::optional<testkit::ScopedEnv> memory;
  if (fs::is_directory("/dev/shm")) memory.emplace("TMPDIR", "/dev/shm");
  testkit::Station s;
  const testkit::ScratchDir restarts;
  memory.reset();
  MakeStation(s);

  std::vector<FileTree> states;
  FileTree finished;
  {
    const testkit::ScopedCwd cwd(s.dir.path());
    RunContext ctx;
    testkit::PowerCutRecorder rec;
    const int code = MainSequence(ctx, {"-N"});
    // The server's handler knows `ctx`, which ends with this block.
    platform::InstallExitHandler(ctx.previousExitHandler);
    rec.Stop();
    ASSERT_EQ(code, kExitNormal);
    finished = testkit::ReadTree(".");
    states = testkit::PowerCutStates(rec.start(), rec.ops());
  }
  // The uninterrupted run itself, which every restart is held to.
  const Effects want = EffectsOf(finished);
  EXPECT_EQ(want.replies.size(), 12u);
  for (const auto& [tag, replies] : want.replies) EXPECT_EQ(replies.size(), 1u) << tag;
  EXPECT_EQ(want.replies.count("HELD [JA1ABC.001]"), 1u);
  EXPECT_TRUE(want.held.empty());
  EXPECT_TRUE(want.leftovers.empty()) << Join(want.leftovers);
  EXPECT_EQ(want.users.at("JA1BBB").vacation, 3);
  EXPECT_EQ(want.users.at("JA1NEW").records, 1);
  // The listing and the held file S sent are counted in the ledger: their
  // bytes once.
  ASSERT_EQ(want.replies.count("LIST A [F1]"), 1u);
  EXPECT_EQ(want.ledger.at("JA1ABC"),
            testkit::CrLf({"SP JA1ABC", "HELD [JA1ABC.001]", "held text"}).size() +
                want.replies.at("LIST A [F1]")[0].size());
  // Enough states that every step of the run is cut somewhere.
  ASSERT_GT(states.size(), 400u);

  std::size_t doubled = 0, lost = 0, partial = 0, differs = 0, other = 0, faulty = 0;
  std::vector<std::string> firstFaults;
  const std::string output = restarts / "output";
  for (std::size_t i = 0; i < states.size(); ++i) {
    const std::string dir = restarts / std::to_string(i);
    testkit::WriteTree(states[i], dir);
    const int code = Restart(dir, output);
    Faults f = Compare(EffectsOf(testkit::ReadTree(dir)), want);
    if (code != 0) {
      f.other.push_back("exit " + std::to_string(code) + ": " + testkit::ReadFile(output));
    }
    fs::remove_all(dir);
    if (!f.Any()) continue;
    ++faulty;
    doubled += !f.doubled.empty();
    lost += !f.lost.empty();
    partial += !f.partial.empty();
    differs += !f.differs.empty();
    other += !f.other.empty();
    if (firstFaults.size() < 3) {
      firstFaults.push_back("state " + std::to_string(i) + ": doubled [" + Join(f.doubled) +
                            "] lost [" + Join(f.lost) + "] partial [" + Join(f.partial) +
                            "] differs [" + Join(f.differs) + "] other [" + Join(f.other) + "]");
    }
  }
  EXPECT_EQ(faulty, 0u) << "of " << states.size() << " power-cut states " << doubled
                        << " double something, " << lost << " lose something, " << partial
                        << " leave a partial reply, " << differs
                        << " a reply other than the run's, " << other << " fail otherwise; "
                        << Join(firstFaults);
}

}  // namespace

}  // namespace krv
