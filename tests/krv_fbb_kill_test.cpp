// krv-fbb killed (SIGKILL) at random points of its export and import, round
// after round on the same directories, with the server and the BBS taking
// their files in between as they would: every message reaches the server
// exactly once, every reply the BBS exactly once, and no lock, journal or
// temporary file is left once a round has run to its end.
//
// KRV_FBB_KILLS sets the number of killed rounds (default 6; bench/
// fbb_kills.sh runs many).
//
// Then, under strace, each move is killed at every system call that can
// change a file (the state between two of them is the same whichever call
// the kill meets), and each recovery after such a kill is killed again at
// those calls of its own (two kills in a row; KRV_FBB_SWEEP=full takes every
// point, the default every fourth), and a sample of those once more (three
// in a row): no message is lost or doubled, and nothing of a move is left
// once a move has run to its end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "testkit/run.h"

namespace krv {

namespace {

namespace fs = std::filesystem;
using testkit::CrLf;

// The request numbered `k` as the BBS forwards it.
std::string Request(int k) {
  const std::string n = std::to_string(k);
  return CrLf({"SP JA1SRV @ JA1SRV < JA1ABC $" + n + "_JA1XYZ", "Request " + n,
               "R:261220/0217Z @:JA1XYZ.#13.JPN.AS #:" + n, "", "From: JA1ABC@JA1XYZ.#13.JPN.AS",
               "To  : JA1SRV@JA1SRV", "", "Please send file " + n + ".", "/EX"});
}

// The reply numbered `k` as the server writes it.
std::string Reply(int k) {
  return CrLf({"SP JA1ABC @ JA1XYZ.#13.JPN.AS < JA1SRV", "Re: request " + std::to_string(k),
               "Here it is.", "/EX"});
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// Every name in `dir`, hidden ones included.
std::vector<std::string> AllNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

struct Site {
  testkit::ScratchDir dir;
  std::string forward = dir / "fbb/ja1srv.txt";
  std::string forwardLock = dir / "fbb/ja1srv.lck";
  std::string mailIn = dir / "fbb/mail.in";
  std::string mailLock = dir / "fbb/mail.lck";
  std::string input = dir / "in/fileserv.in";
  std::string out = dir / "out/";
  std::string consumed;   // what the server has read from the input file
  std::string delivered;  // what the BBS has imported
  int requests = 0;
  int replies = 0;

  Site() {
    for (const char* d : {"fbb", "in", "out"}) testkit::MakeDir(dir / d);
  }

  // The BBS forwards `count` more requests, unless a lock holds the file.
  void Forward(int count) {
    if (testkit::Exists(forwardLock)) return;
    std::string bytes = testkit::ReadFile(forward);
    for (int i = 0; i < count; ++i) bytes += Request(++requests);
    testkit::WriteFile(forward, bytes);
  }
  // A server run answers the input file (and deletes it) and leaves
  // `count` more replies, numbered on.
  void Serve(int count) {
    if (testkit::Exists(input)) {
      consumed += testkit::ReadFile(input);
      fs::remove(input);
    }
    for (int i = 0; i < count; ++i) {
      ++replies;
      const std::string number = std::to_string(replies);
      testkit::WriteFile(
          out + "server." + std::string(3 - std::min<std::size_t>(3, number.size()), '0') + number,
          Reply(replies));
    }
  }
  // The BBS imports mail.in (and deletes it), unless its lock exists.
  void Import() {
    if (testkit::Exists(mailLock) || !testkit::Exists(mailIn)) return;
    delivered += testkit::ReadFile(mailIn);
    fs::remove(mailIn);
  }

  testkit::RunResult Move(const std::string& verb, int killAfterMs) {
    testkit::RunOptions options;
    options.cwd = dir.path();
    if (killAfterMs > 0) {
      options.signalAfterMs = killAfterMs;
      options.signal = SIGKILL;
    }
    const bool isExport = verb == "export";
    return testkit::Run(
        testkit::Program("krv-fbb"),
        isExport ? std::vector<std::string>{"-w", "5", "-s", dir.path(), verb, forward, input}
                 : std::vector<std::string>{"-w", "5", "-s", dir.path(), "-f", "JA1SRV", verb, out,
                                            mailIn},
        options);
  }
};

// How long an uninterrupted export and import of `batch` messages take, in
// milliseconds: the range the kills are spread over.
std::pair<int, int> MoveTimes(int batch) {
  Site site;
  site.Forward(batch);
  site.Serve(batch);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(site.Move("export", 0).exitCode, 0);
  const auto middle = std::chrono::steady_clock::now();
  EXPECT_EQ(site.Move("import", 0).exitCode, 0);
  const auto end = std::chrono::steady_clock::now();
  auto ms = [](auto d) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  };
  return {ms(middle - start) + 1, ms(end - middle) + 1};
}

TEST(KrvFbbKilled, EveryMessageMovesExactlyOnceAndNoLockStays) {
  constexpr int kBatch = 300;
  const char* kills = std::getenv("KRV_FBB_KILLS");
  const int rounds = kills != nullptr ? std::atoi(kills) : 6;
  // The kills are spread over the time the last whole move of each kind
  // took (its syncs vary with the machine's load).
  auto [exportMs, importMs] = MoveTimes(kBatch);
  std::mt19937 random(std::random_device{}());
  std::map<std::string, int> endings;  // how the killed moves ended
  Site site;
  auto move = [&](const std::string& verb, int& lastMs) {
    const int kill = std::uniform_int_distribution<int>(1, lastMs)(random);
    const auto start = std::chrono::steady_clock::now();
    const testkit::RunResult result = site.Move(verb, kill);
    const bool killed = result.exitCode == 128 + SIGKILL;
    if (!killed) {
      lastMs = 1 + static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start)
                                        .count());
    }
    ++endings[verb + (killed ? " killed" : " not killed")];
    if (result.out.find("ended early") != std::string::npos) ++endings[verb + " completed a move"];
    EXPECT_TRUE(killed || result.exitCode == 0) << result.exitCode << "\n" << result.out;
  };
  for (int round = 0; round < rounds; ++round) {
    site.Forward(kBatch);
    move("export", exportMs);
    site.Serve(kBatch);
    move("import", importMs);
    site.Import();
  }
  // A round run to its end, and the server and the BBS once more.
  const testkit::RunResult exported = site.Move("export", 0);
  EXPECT_EQ(exported.exitCode, 0) << exported.out;
  site.Serve(0);
  const testkit::RunResult imported = site.Move("import", 0);
  EXPECT_EQ(imported.exitCode, 0) << imported.out;
  site.Import();
  for (const auto& [how, count] : endings) std::printf("%s: %d\n", how.c_str(), count);

  for (int k = 1; k <= site.requests; ++k) {
    ASSERT_EQ(Count(site.consumed, "\r\nMessage-ID: " + std::to_string(k) + "_JA1XYZ\r\n"), 1u)
        << "request " << k;
  }
  EXPECT_EQ(Count(site.consumed, "\r\n/EX\r\n"), static_cast<std::size_t>(site.requests));
  for (int k = 1; k <= site.replies; ++k) {
    ASSERT_EQ(Count(site.delivered, "\r\nRe: request " + std::to_string(k) + "\r\n"), 1u)
        << "reply " << k;
  }
  EXPECT_EQ(testkit::ReadFile(site.forward), "");
  EXPECT_EQ(AllNames(site.dir / "fbb"), std::vector<std::string>{"ja1srv.txt"});
  EXPECT_TRUE(AllNames(site.dir / "in").empty());
  EXPECT_TRUE(AllNames(site.dir / "out").empty());
  // The station lock stays, the station owner's alone.
  struct stat st;
  ASSERT_EQ(stat((site.dir / "KRV.LCK").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The system calls after which a move's files may differ: the kill of a
// sweep meets each of them on its entry.
const std::set<std::string> kChangingCalls = {
    "openat",    "open",   "creat",    "write",     "pwrite64", "writev", "rename",    "renameat",
    "renameat2", "unlink", "unlinkat", "link",      "linkat",   "fsync",  "fdatasync", "syncfs",
    "sync",      "fchmod", "fchmodat", "ftruncate", "flock",    "mkdir",  "mkdirat",   "close"};

// A call of a run: its name, and how many calls of that name it is (from 1).
struct Call {
  std::string name;
  int nth = 0;
};

// A station with fbb's folder beside it, holding what a move is killed on:
// three requests for export behind one message already exported, three
// replies for import behind one already in mail.in.
struct SweepSite {
  testkit::ScratchDir dir;
  std::string Path(const std::string& name) const { return dir / name; }

  SweepSite() {
    for (const char* d : {"fbb", "in", "out"}) testkit::MakeDir(dir / d);
    std::string forward;
    for (int k = 1; k <= 3; ++k) forward += Request(k);
    testkit::WriteFile(Path("fbb/ja1srv.txt"), forward);
    testkit::WriteFile(Path("in/fileserv.in"), "Message-ID: 0_EARLIER\r\n/EX\r\n");
    for (int k = 1; k <= 3; ++k)
      testkit::WriteFile(Path("out/server.00" + std::to_string(k)), Reply(k));
    testkit::WriteFile(Path("fbb/mail.in"), "SP EARLIER @ X1X < JA1SRV\r\nold\r\n/EX\r\n");
  }

  std::vector<std::string> Args(const std::string& verb) const {
    if (verb == "export") {
      return {
          "-w", "0", "-s", dir.path(), "export", Path("fbb/ja1srv.txt"), Path("in/fileserv.in")};
    }
    return {"-w",     "0",      "-s",        dir.path(),         "-f",
            "JA1SRV", "import", Path("out"), Path("fbb/mail.in")};
  }

  // Runs the move under strace: killed at `kill` when given, the calls it
  // made written to `trace` when given.
  testkit::RunResult Move(const std::string& verb, const Call* kill, const std::string& trace) {
    std::vector<std::string> args = {"-f", "-qq", "-o", trace.empty() ? "/dev/null" : trace};
    if (kill != nullptr) {
      args.push_back("-e");
      args.push_back("inject=" + kill->name + ":signal=KILL:when=" + std::to_string(kill->nth));
    }
    args.push_back("--");
    args.push_back(testkit::Program("krv-fbb"));
    for (const std::string& a : Args(verb)) args.push_back(a);
    testkit::RunOptions options;
    options.cwd = dir.path();
    return testkit::Run(testkit::FindOnPath("strace"), args, options);
  }

  // The calls that can change a file, in the order the move makes them.
  std::vector<Call> ChangingCalls(const std::string& verb) {
    const std::string trace = dir / "trace.txt";
    Move(verb, nullptr, trace);
    std::istringstream lines(testkit::ReadFile(trace));
    fs::remove(trace);
    std::map<std::string, int> seen;
    std::vector<Call> calls;
    for (std::string line; std::getline(lines, line);) {
      // "PID  name(arguments) = result", the PID padded with blanks.
      const std::size_t begin = line.find_first_not_of(' ', line.find(' '));
      const std::size_t paren = line.find('(', begin);
      if (begin == std::string::npos || paren == std::string::npos) continue;
      const std::string name = line.substr(begin, paren - begin);
      if (name.empty() || name[0] == '+' || name[0] == '-' || name[0] == '<') continue;
      const int nth = ++seen[name];
      if (kChangingCalls.count(name) != 0) calls.push_back({name, nth});
    }
    return calls;
  }

  bool JournalLeft() const {
    return testkit::Exists(Path("fbb/.ja1srv.txt.export")) ||
           testkit::Exists(Path("fbb/.mail.in.import"));
  }

  // After a move that ran to its end: every message is where it belongs
  // exactly once, and nothing of a move is left. A description of what is
  // wrong, or "".
  std::string Wrong(const std::string& verb) const {
    std::ostringstream wrong;
    if (verb == "export") {
      const std::string input = testkit::ReadFile(Path("in/fileserv.in"));
      for (int k = 0; k <= 3; ++k) {
        const std::string id =
            "Message-ID: " + std::to_string(k) + (k == 0 ? "_EARLIER" : "_JA1XYZ");
        if (Count(input, id + "\r\n") != 1) wrong << id << " " << Count(input, id) << " times; ";
      }
      if (testkit::ReadFile(Path("fbb/ja1srv.txt")) != "") wrong << "the forward file kept mail; ";
    } else {
      const std::string mail = testkit::ReadFile(Path("fbb/mail.in"));
      for (int k = 1; k <= 3; ++k) {
        const std::string title = "\r\nRe: request " + std::to_string(k) + "\r\n";
        if (Count(mail, title) != 1)
          wrong << "reply " << k << " " << Count(mail, title) << " times; ";
      }
      if (Count(mail, "\r\nold\r\n") != 1) wrong << "the earlier mail.in changed; ";
      if (!AllNames(dir / "out").empty()) wrong << "replies left in out/; ";
    }
    for (const std::string& d :
         {std::string("fbb"), std::string(verb == "export" ? "in" : "out")}) {
      for (const std::string& name : AllNames(dir / d)) {
        const bool expected = name == "ja1srv.txt" || name == "mail.in" || name == "fileserv.in";
        if (!expected) wrong << d << "/" << name << " left; ";
      }
    }
    return wrong.str();
  }
};

// A fresh site on which the move was killed at each of `kills` in turn, run
// after run; the kills meet the same calls each time (the moves are
// deterministic), so a state is made again rather than copied, which would
// give its files other identities than the journal recorded.
std::unique_ptr<SweepSite> Killed(const std::string& verb, const std::vector<Call>& kills) {
  auto site = std::make_unique<SweepSite>();
  for (const Call& kill : kills) site->Move(verb, &kill, "");
  return site;
}

std::string Where(const std::vector<Call>& kills) {
  std::string text;
  for (const Call& kill : kills) {
    text += (text.empty() ? "" : ", then at ") + kill.name + "#" + std::to_string(kill.nth);
  }
  return text;
}

// Sweeps the kills over `verb`, from the first kills numbered `shard`
// modulo `shards` (so that the parts run side by side, each in the time a
// test has); prints the counts of runs by kills in a row.
void SweepKills(const std::string& verb, std::size_t shard, std::size_t shards) {
  if (testkit::FindOnPath("strace").empty()) GTEST_SKIP() << "strace is missing";
  const char* sweep = std::getenv("KRV_FBB_SWEEP");
  const std::size_t stride = sweep != nullptr && std::string(sweep) == "full" ? 1 : 4;
  std::map<std::string, int> runs;
  // Runs the move to its end after `kills` and checks the outcome.
  auto check = [&](const std::string& verb, const std::vector<Call>& kills) {
    std::unique_ptr<SweepSite> site = Killed(verb, kills);
    const testkit::RunResult end = site->Move(verb, nullptr, "");
    EXPECT_EQ(end.exitCode, 0) << verb << " killed at " << Where(kills) << "\n" << end.out;
    EXPECT_EQ(site->Wrong(verb), "") << verb << " killed at " << Where(kills);
    ++runs[verb + ", killed " + std::to_string(kills.size()) + " time(s) in a row"];
  };
  // The changing calls of the move that follows `kills`.
  auto callsAfter = [](const std::string& verb, const std::vector<Call>& kills) {
    return Killed(verb, kills)->ChangingCalls(verb);
  };
  auto journalAfter = [](const std::string& verb, const std::vector<Call>& kills) {
    return Killed(verb, kills)->JournalLeft();
  };
  {
    {
      SweepSite probe;
      probe.Move(verb, nullptr, "");
      ASSERT_EQ(probe.Wrong(verb), "") << verb << " did not move without a kill";
    }
    const std::vector<Call> calls = callsAfter(verb, {});
    ASSERT_GT(calls.size(), 10u) << verb;
    int sampled = 0;
    for (std::size_t p = shard; p < calls.size(); p += shards) {
      check(verb, {calls[p]});
      if (!journalAfter(verb, {calls[p]})) continue;  // nothing for a recovery to do
      const std::vector<Call> recovery = callsAfter(verb, {calls[p]});
      for (std::size_t q = 0; q < recovery.size(); q += stride) {
        check(verb, {calls[p], recovery[q]});
        // Three in a row, at a sample of the recoveries killed halfway.
        if (q % 5 != 2 || sampled >= 3 || !journalAfter(verb, {calls[p], recovery[q]})) continue;
        ++sampled;
        const std::vector<Call> third = callsAfter(verb, {calls[p], recovery[q]});
        for (std::size_t r = 0; r < third.size(); r += 2 * stride) {
          check(verb, {calls[p], recovery[q], third[r]});
        }
      }
    }
  }
  for (const auto& [how, count] : runs) std::printf("%s: %d\n", how.c_str(), count);
}

constexpr std::size_t kShards = 6;

class KrvFbbKilledAtEveryChange
    : public ::testing::TestWithParam<std::tuple<std::string, std::size_t>> {};

TEST_P(KrvFbbKilledAtEveryChange, AndAgainInItsRecovery) {
  SweepKills(std::get<0>(GetParam()), std::get<1>(GetParam()), kShards);
}

INSTANTIATE_TEST_SUITE_P(Moves, KrvFbbKilledAtEveryChange,
                         ::testing::Combine(::testing::Values("export", "import"),
                                            ::testing::Range<std::size_t>(0, kShards)));

}  // namespace

}  // namespace krv
