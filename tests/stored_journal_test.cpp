// A journal left by a run of the earlier record format is read: the run
// that resumes it answers the rest of the pass, once each, and keeps what
// the killed run made.
//
// The station of testdata/journal_v1 was left by that build killed in its
// File server pass (PROCESS.BAT ends the server at its second call): the
// Vacation pass and four requests are done, the fifth has begun.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testkit/run.h"

namespace krv {

namespace {

namespace fs = std::filesystem;

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

void CopyStoredStation(const testkit::Station& s) {
  fs::copy(testkit::SourceDir() + "/tests/testdata/journal_v1", s.dir.path(),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

TEST(StoredJournal, ARunOfTheEarlierFormatIsResumed) {
  testkit::Station s;
  CopyStoredStation(s);
  const testkit::RunResult run = s.Run({"-N"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err.find("journal"), std::string::npos) << run.err;
  const std::string log = s.Read("LOG.SV");
  // Each of the eight requests once, the three vacation messages once.
  for (const char* call : {"JA1AB", "JA2AB", "JA3AB", "JA0AB"}) {
    EXPECT_EQ(Count(log, std::string("From/To: ") + call + "@"), 2u) << call << "\n" << log;
  }
  EXPECT_EQ(Count(log, "Vacation: From/To: "), 3u);
  EXPECT_EQ(Count(log, "[DA README.TXT]"), 1u);
  // The killed run's thirteen replies stay; the fifth request's invoice and
  // H, and three replies of each of the last three, follow them.
  const std::vector<std::string> out = testkit::ListDir(s.dir / "out");
  EXPECT_EQ(out.size(), 24u);
  EXPECT_TRUE(s.Has("out/server.024"));
  EXPECT_TRUE(s.Has("hold/JA2AB.001"));
  EXPECT_TRUE(s.Has("hold/JA1AB.001"));
  EXPECT_FALSE(s.Has("fileserv.in"));
  // The carried state of the fifth request's sender went on: its invoice
  // names the request as the uninterrupted pass would.
  EXPECT_NE(s.Read("out/server.014").find("JA1AB"), std::string::npos);
}

TEST(StoredJournal, QormeditReplaysItUnderTheLock) {
  testkit::Station s;
  CopyStoredStation(s);
  // D of a callsign not in the register opens the journal under the lock,
  // then ends with 1.
  testkit::RunOptions options;
  options.input = "D JA9XX\n";
  const testkit::RunResult edit = s.RunProgram(testkit::Program("qormedit"), {}, options);
  EXPECT_EQ(edit.exitCode, 1) << edit.err;
  EXPECT_EQ(edit.err.find("journal"), std::string::npos) << edit.err;
  const testkit::RunResult run = s.Run({"-N"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(testkit::ListDir(s.dir / "out").size(), 24u);
}

}  // namespace

}  // namespace krv
