// krv-fbb killed (SIGKILL) at random points of its export and import, round
// after round on the same directories, with the server and the BBS taking
// their files in between as they would: every message reaches the server
// exactly once, every reply the BBS exactly once, and no lock, journal or
// temporary file is left once a round has run to its end.
//
// KRV_FBB_KILLS sets the number of killed rounds (default 6; bench/
// fbb_kills.sh runs many).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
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
                 : std::vector<std::string>{"-w", "5", "-s", dir.path(), "-f", "JA1SRV", verb,
                                            out, mailIn},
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

}  // namespace

}  // namespace krv
