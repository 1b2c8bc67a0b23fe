// The example station's PROCESS.BAT sends a text as it stands only when the
// BBS would carry every line of it unchanged: a line the BBS reads as an end
// or a command of its own (any line beginning with "/") or cuts (longer than
// 79 bytes) makes it go encoded, with no encoded line beginning with "/".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/run.h"

namespace krv {

namespace {

TEST(ExampleProcessBat, EveryLineTheBbsWouldReadAsACommandGoesEncoded) {
  const struct {
    const char* text;
    bool plain;
  } cases[] = {
      {"a text\r\nwith lines\r\n", true},
      {"a text\r\n /AB after a blank\r\nx/EX inside\r\n", true},
      {"first\r\n/AB\r\nSP JA1QQQ < JA1SOP\r\n", false},
      {"/ab: text\r\n", false},
      {"text\r\n/ABORT\r\n", false},
      {"text\r\n/EX\r\n", false},
      {"text\r\n/KI 1\n", false},
      {"text\r/\r", false},  // a CR ends a line too
  };
  for (const auto& c : cases) {
    testkit::ScratchDir dir;
    testkit::MakeDir(dir / "spool");
    testkit::MakeDir(dir / "files");
    testkit::WriteFile(dir / "files/NEWS.TXT", c.text);
    testkit::RunOptions options;
    options.cwd = dir.path();
    const testkit::RunResult r =
        testkit::Run("/bin/sh",
                     {testkit::SourceDir() + "/examples/station/PROCESS.BAT", "files\\NEWS.TXT",
                      "JA1ABC@JA1XYZ", "JA1SRV@JA1SRV"},
                     options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> spooled = testkit::ListDir(dir / "spool");
    if (c.plain) {
      EXPECT_EQ(spooled, std::vector<std::string>{"NEWS.TXT"}) << c.text;
      EXPECT_EQ(testkit::ReadFile(dir / "spool/NEWS.TXT"), c.text);
      continue;
    }
    ASSERT_EQ(spooled, std::vector<std::string>{"NEWS.B64"}) << c.text;
    const std::string encoded = testkit::ReadFile(dir / "spool/NEWS.B64");
    std::size_t at = 0;
    while (at < encoded.size()) {
      std::size_t end = encoded.find('\n', at);
      if (end == std::string::npos) end = encoded.size();
      const std::string line = encoded.substr(at, end - at);
      EXPECT_NE(line.rfind('/', 0), 0u) << c.text << ": " << line;
      EXPECT_LE(line.size(), 79u) << line;
      at = end + 1;
    }
  }
}

}  // namespace

}  // namespace krv
