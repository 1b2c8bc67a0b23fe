// Each message answered once across SIGKILL: a run over some 2,000 mixed
// messages (vacation replies, H/W/F/I/D/S/R requests with the invoice on, D
// files held, a register made from nothing) is killed at random instants
// and restarted until it ends normally; the station must then be what one
// uninterrupted run leaves: every reply, invoice and held copy once (the
// contents as a multiset, since numbers may differ), the register byte for
// byte, the log's lines once (the start line of each run left out), the
// ledger's bytes of each sender once.
//
// KRV_CRASH_TRIALS sets the number of killed runs (each with up to three
// kills before its last, whole run), KRV_CRASH_SEED the random seed; the
// figures go to standard output as one "crash kills:" line, which
// bench/crash_kills.sh reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ledger/ledger_format.h"
#include "testkit/run.h"

namespace krv {

namespace {

namespace fs = std::filesystem;
using testkit::Lines;
using testkit::Message;

constexpr int kSigkillExit = 128 + 9;

int EnvNumber(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

std::string Call(int n) {
  return "JA" + std::to_string(n) + "AB";
}

// The File server's requests, in a fixed rotation; one message in forty has
// a line not understood, so the pass reaches its error limit on the way and
// the count carried from message to message decides the rest.
Lines Request(int i) {
  if (i % 40 == 7) return {"XQ nonsense"};
  switch (i % 10) {
    case 0:
      // A batch file run is a barrier of the journal: one message in twenty.
      if (i % 20 == 0) return {"DA README.TXT"};
      return {"WA *.TXT"};
    case 1:
      return {"S 1"};
    case 2:
      return {"W"};
    case 3:
      return {"WA"};
    case 4:
      return {"H"};
    case 5:
      return {"I"};
    case 6:
      return {"RY", "H", "WA *.TXT"};
    case 7:
      return {"F"};
    case 8:
      if (i % 40 == 8) return {"DA NEWS.TXT", "S 1 2"};
      return {"S 1 2"};
    default:
      return {"H", "I"};
  }
}

void MakeStation(testkit::Station& s) {
  s.CopyExample("station");
  s.config.vacationInput = "vac.in";
  s.config.fileServerInput = "fs.in";
  s.config.holdFiles = "YES";
  s.config.log = "YES";
  s.config.maxErrors = "20";
  s.config.directories = {"A files/text/ Text files", "B files/bin/ Binary files"};
  s.WriteConfig();
  s.File("PROCESS.BAT", "cp \"$1\" spool/\n");
  fs::remove(s.dir / "USER.SV");
  std::vector<Message> vacation;
  for (int i = 0; i < 1000; ++i) {
    Message m{.from = Call(i % 300) + "@JA1XYZ", .to = "JA1SRV@JA1SRV"};
    m.subject = "Note " + std::to_string(i);
    m.body = {"Line one of " + std::to_string(i), "Line two"};
    if (i % 50 == 9) m.type = "B";
    vacation.push_back(m);
  }
  s.MailFile("vac.in", vacation);
  std::vector<Message> requests;
  for (int i = 0; i < 1000; ++i) {
    Message m{.from = Call(i % 150) + "@JA1XYZ.#13.JPN.AS", .to = "KRV@JA1SRV"};
    m.subject = "Request " + std::to_string(i);
    m.body = Request(i);
    if (i % 97 == 5) m.type = "B";
    requests.push_back(m);
  }
  s.MailFile("fs.in", requests);
}

// The reply and held copies of a folder as a multiset of contents; names
// that begin with "." (a pending reply left behind) are counted apart.
std::map<std::string, int> Contents(const fs::path& folder, int& hidden) {
  std::map<std::string, int> contents;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name[0] == '.') {
      ++hidden;
      continue;
    }
    ++contents[testkit::ReadFile(entry.path().string())];
  }
  return contents;
}

// A number after a dot (a reply's or held file's) as ".N".
std::string MaskNumbers(const std::string& line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    out += line[i];
    if (line[i] != '.' || i + 1 >= line.size() ||
        !std::isdigit(static_cast<unsigned char>(line[i + 1]))) {
      continue;
    }
    out += 'N';
    while (i + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[i + 1]))) ++i;
  }
  return out;
}

// LOG.SV's lines without the start line of each run; reply and held-file
// numbers are masked.
std::map<std::string, int> LogLines(const std::string& log) {
  std::map<std::string, int> lines;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find("\r\n", start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    start = end + 2;
    if (line.rfind("KRV-Server running at ", 0) == 0) continue;
    ++lines[MaskNumbers(line)];
  }
  return lines;
}

struct Tally {
  long duplicates = 0;
  long losses = 0;
  std::string first;  // the first difference, for the failure message
};

void Count(const std::map<std::string, int>& expected, const std::map<std::string, int>& got,
           const std::string& what, Tally& tally) {
  std::map<std::string, int> all = expected;
  for (const auto& [key, n] : got) all.emplace(key, 0);
  for (const auto& [key, unused] : all) {
    const auto e = expected.find(key);
    const auto g = got.find(key);
    const int want = e == expected.end() ? 0 : e->second;
    const int have = g == got.end() ? 0 : g->second;
    if (have > want) tally.duplicates += have - want;
    if (have < want) tally.losses += want - have;
    if (have != want && tally.first.empty()) {
      tally.first = what + " x" + std::to_string(have) + " (want " + std::to_string(want) +
                    "): " + key.substr(0, 200);
    }
  }
}

// The ledger's bytes by callsign (over every day: a run that goes past
// midnight moves them from one day to the next); a count above the
// uninterrupted run's is a byte counted twice, one below a byte lost.
std::map<std::string, int> LedgerBytes(const std::string& bytes, bool& whole) {
  const LedgerDecoded decoded = DecodeLedger(bytes);
  whole = decoded.error == LedgerError::kNone;
  std::map<std::string, int> sent;
  for (const LedgerSlot& slot : decoded.slots) {
    if (!slot.Free()) sent["ledger " + slot.callsign] += static_cast<int>(slot.bytes);
  }
  return sent;
}

// Register counts: a count above the uninterrupted run's is a message
// counted twice, one below a message lost.
void CountRegister(const std::string& expected, const std::string& got, Tally& tally) {
  std::map<std::string, int> want;
  std::map<std::string, int> have;
  const auto counts = [](const std::string& bytes, std::map<std::string, int>& out) {
    for (const std::string& record : testkit::RegisterRecords(bytes)) {
      const testkit::RegisterFields f = testkit::DecodeRegisterRecord(record);
      out["vacation " + f.call] = 0;
      out["file server " + f.call] = 0;
      for (int i = 0; i < f.vacation; ++i) ++out["vacation " + f.call + " #" + std::to_string(i)];
      for (int i = 0; i < f.fileServer; ++i) {
        ++out["file server " + f.call + " #" + std::to_string(i)];
      }
    }
  };
  counts(expected, want);
  counts(got, have);
  Count(want, have, "register", tally);
  if (expected.size() != got.size() && tally.first.empty()) tally.first = "register length";
}

struct Outcome {
  std::map<std::string, int> out;
  std::map<std::string, int> hold;
  std::string userSv;
  std::map<std::string, int> log;
  std::map<std::string, int> ledger;
  bool ledgerWhole = false;
  int hiddenLeft = 0;
  bool spoolEmpty = false;
  bool stopMarker = false;
};

Outcome Take(const testkit::Station& s) {
  Outcome o;
  o.out = Contents(s.dir / "out", o.hiddenLeft);
  o.hold = Contents(s.dir / "hold", o.hiddenLeft);
  o.userSv = s.Has("USER.SV") ? s.Read("USER.SV") : "";
  o.log = LogLines(s.Read("LOG.SV"));
  o.ledger = LedgerBytes(s.Read(kLedgerName), o.ledgerWhole);
  o.spoolEmpty = fs::is_empty(s.dir / "spool");
  o.stopMarker = s.Has("STOP.SV");
  return o;
}

TEST(CrashTest, KilledRunsLeaveWhatOneWholeRunLeaves) {
  const int trials = EnvNumber("KRV_CRASH_TRIALS", 4);
  const unsigned seed =
      static_cast<unsigned>(EnvNumber("KRV_CRASH_SEED", static_cast<int>(std::random_device{}())));
  SCOPED_TRACE("KRV_CRASH_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);

  testkit::Station whole;
  MakeStation(whole);
  const auto started = std::chrono::steady_clock::now();
  const testkit::RunResult first = whole.Run({"-N"});
  const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - started)
                          .count();
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const Outcome expected = Take(whole);
  ASSERT_GT(expected.out.size(), 1500u);
  ASSERT_FALSE(expected.hold.empty());
  ASSERT_EQ(expected.hiddenLeft, 0);
  ASSERT_TRUE(expected.ledgerWhole);
  ASSERT_GE(expected.ledger.size(), 10u);  // S sends held files to many senders
  std::uniform_int_distribution<int> instant(1, std::max<int>(2, static_cast<int>(tookMs)));

  Tally total;
  int killPoints = 0;
  for (int trial = 0; trial < trials; ++trial) {
    testkit::Station s;
    MakeStation(s);
    int runs = 0;
    for (;;) {
      testkit::RunOptions options;
      if (runs < 3) {
        options.signal = SIGKILL;
        options.signalAfterMs = instant(random);
      }
      const testkit::RunResult r = s.Run({"-N"}, options);
      ++runs;
      if (r.exitCode == 0) break;
      ASSERT_EQ(r.exitCode, kSigkillExit) << "trial " << trial << ": " << r.err;
      ++killPoints;
    }
    const Outcome got = Take(s);
    Tally tally;
    Count(expected.out, got.out, "reply", tally);
    Count(expected.hold, got.hold, "held copy", tally);
    Count(expected.log, got.log, "log line", tally);
    CountRegister(expected.userSv, got.userSv, tally);
    // Each byte of the ledger counts as one: a doubled file is its size in
    // duplicates.
    for (const auto& [call, bytes] : expected.ledger) {
      const auto found = got.ledger.find(call);
      const int have = found == got.ledger.end() ? 0 : found->second;
      if (have > bytes) tally.duplicates += have - bytes;
      if (have < bytes) tally.losses += bytes - have;
      if (have != bytes && tally.first.empty()) {
        tally.first = call + " " + std::to_string(have) + " bytes, not " + std::to_string(bytes);
      }
    }
    EXPECT_TRUE(got.ledgerWhole) << "trial " << trial;
    EXPECT_EQ(got.ledger.size(), expected.ledger.size()) << "trial " << trial;
    EXPECT_EQ(tally.duplicates, 0) << "trial " << trial << ": " << tally.first;
    EXPECT_EQ(tally.losses, 0) << "trial " << trial << ": " << tally.first;
    EXPECT_EQ(got.userSv, expected.userSv) << "trial " << trial;
    EXPECT_EQ(got.hiddenLeft, 0) << "trial " << trial << ": a pending name was left";
    EXPECT_TRUE(got.spoolEmpty) << "trial " << trial;
    EXPECT_FALSE(got.stopMarker) << "trial " << trial;
    total.duplicates += tally.duplicates;
    total.losses += tally.losses;
  }
  std::cout << "crash kills: " << killPoints << " kill points in " << trials << " runs, duplicates "
            << total.duplicates << ", losses " << total.losses << " (seed " << seed
            << ", uninterrupted run " << tookMs << " ms)" << std::endl;
}

// Replies the sysop keeps in out/ are no run's: one put there before the
// runs (a hidden one, which the numbering steps past, inside the numbers
// the runs use) and one after each kill (far above them) outlive every
// restart, and the runs still answer each message once. (One put after a
// kill under a number the killed run had taken but not used yet goes: it
// cannot be told from that run's reply.)
TEST(CrashTest, TheSysopsRepliesOutliveRestartsAfterKills) {
  const unsigned seed =
      static_cast<unsigned>(EnvNumber("KRV_CRASH_SEED", static_cast<int>(std::random_device{}())));
  SCOPED_TRACE("KRV_CRASH_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  testkit::Station whole;
  MakeStation(whole);
  whole.File("out/server.002", "the sysop's, kept back\r\n");
  whole.File("out/.server.050", "the sysop's, hidden\r\n");
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(whole.Run({"-N"}).exitCode, 0);
  const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - started)
                          .count();
  fs::remove(whole.dir / "out/.server.050");
  const Outcome expected = Take(whole);
  std::uniform_int_distribution<int> instant(1, std::max<int>(2, static_cast<int>(tookMs)));

  testkit::Station s;
  MakeStation(s);
  // A first run without mail leaves the journal the runs then keep.
  for (const std::string input : {"vac.in", "fs.in"}) {
    fs::rename(s.dir / input, s.dir / (input + ".kept"));
  }
  ASSERT_EQ(s.Run({"-N"}).exitCode, 0);
  for (const std::string input : {"vac.in", "fs.in"}) {
    fs::rename(s.dir / (input + ".kept"), s.dir / input);
  }
  s.File("out/server.002", "the sysop's, kept back\r\n");
  s.File("out/.server.050", "the sysop's, hidden\r\n");
  std::vector<std::string> putAfterKills;
  for (int runs = 0;; ++runs) {
    testkit::RunOptions options;
    if (runs < 3) {
      options.signal = SIGKILL;
      options.signalAfterMs = instant(random);
    }
    const testkit::RunResult r = s.Run({"-N"}, options);
    if (r.exitCode == 0) break;
    ASSERT_EQ(r.exitCode, kSigkillExit) << r.err;
    // Past the numbers the killed run may have taken: those it had made,
    // and as many again ahead of them.
    int highest = 0;
    for (const auto& entry : fs::directory_iterator(s.dir / "out")) {
      const std::string file = entry.path().filename().string();
      if (file.rfind("server.", 0) == 0) highest = std::max(highest, std::atoi(file.c_str() + 7));
    }
    const std::string name = "out/server." + std::to_string(highest + 4000);
    s.File(name, "the sysop's, after kill " + std::to_string(runs) + "\r\n");
    putAfterKills.push_back(name);
  }
  EXPECT_EQ(s.Read("out/server.002"), "the sysop's, kept back\r\n");
  EXPECT_EQ(s.Read("out/.server.050"), "the sysop's, hidden\r\n");
  for (const std::string& name : putAfterKills) {
    EXPECT_TRUE(s.Has(name)) << name;
    fs::remove(s.dir / name);
  }
  fs::remove(s.dir / "out/.server.050");
  const Outcome got = Take(s);
  Tally tally;
  Count(expected.out, got.out, "reply", tally);
  Count(expected.hold, got.hold, "held copy", tally);
  CountRegister(expected.userSv, got.userSv, tally);
  EXPECT_EQ(tally.duplicates, 0) << tally.first;
  EXPECT_EQ(tally.losses, 0) << tally.first;
  EXPECT_EQ(got.hiddenLeft, 0);
}

}  // namespace

}  // namespace krv
