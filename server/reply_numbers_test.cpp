// Tests of the reply numbering: the texts of numbers, the scan of the
// output directory, the names in use stepped past.
#include "server/reply_numbers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/hidden_files.h"
#include "platform/text_writer.h"
#include "server/kept_files.h"
#include "testkit/reply_fixture.h"
#include "testkit/scratch.h"

namespace krv {

namespace {

using testkit::ReadFile;
using testkit::ReplyFixture;
using testkit::WriteFile;

namespace fs = std::filesystem;

using ReplyNumbersTest = ReplyFixture;

TEST_F(ReplyNumbersTest, NumberTexts) {
  for (int n = INT16_MIN; n <= INT16_MAX; ++n) {
    ReplyNumberRoom room;
    ASSERT_EQ(ReplyNumberTextIn(static_cast<Int16>(n), room),
              ReplyNumberText(static_cast<Int16>(n)))
        << n;
  }
  struct Case {
    std::string name;
    bool numbered;
    Int16 number;
  };
  const Case cases[] = {
      {"server.041", true, 41}, {"x.113", true, 113},      {"server.1000", true, 1000},
      {"notes.SV", false, 0},   {"README", false, 0},      {"a.", false, 0},
      {"a.1.2", false, 0},      {"PROCESS.BAT", false, 0},
  };
  for (const Case& c : cases) {
    Int16 number = -1;
    EXPECT_EQ(NumberOfFileName(c.name, number), c.numbered) << c.name;
    if (c.numbered) {
      EXPECT_EQ(number, c.number) << c.name;
    }
  }
}

TEST_F(ReplyNumbersTest, RepliesAreWrittenUnderAPendingName) {
  // A half-written reply is never a numbered file of the output directory.
  fs::create_directory("out");
  WriteFile("out/.server.007", "half");
  ctx_.config.outputDir.value = "out/";
  EXPECT_EQ(NextReply(), "out/server.001");
}

TEST_F(ReplyNumbersTest, ReplyNumberingScansOutputOnce) {
  WriteFile("out/server.041", "");
  WriteFile("out/x.113", "");
  WriteFile("out/notes.SV", "");
  EXPECT_EQ(NextReply(), "out/server.114");
  WriteFile("out/server.200", "");  // not scanned again in this run
  EXPECT_EQ(NextReply(), "out/server.115");
  // Under the station lock only the run changes the directory, so its
  // names are read once too: a name made there by hand afterwards is given
  // again, but the link into place never replaces it.
  WriteFile("out/server.116", "hand");
  EXPECT_EQ(NextReply(), "out/server.116");
  platform::TextWriter out;
  ASSERT_EQ(out.CreateHidden("out/server.116", platform::PendingName("out/server.116")), 0);
  out.WriteLine("new");
  EXPECT_EQ(out.CloseAs("out/server.116"), EEXIST);
  EXPECT_EQ(ReadFile("out/server.116"), "hand");
  // What a batch file, U or "!" made there is read after them.
  WriteFile("out/server.117", "");
  DropKeptFiles(ctx_.files);
  EXPECT_EQ(NextReply(), "out/server.118");
}

// The run's own files made and deleted in the output directory are entered
// into the names read, as if read again.
TEST_F(ReplyNumbersTest, ReplyNumberingFollowsTheRunsOwnChanges) {
  WriteFile("out/.server.002", "");  // pending: the search for the highest never sees it
  EXPECT_EQ(NextReply(), "out/server.001");
  fs::remove("out/.server.002");
  NoteRunChange(ctx_.files, "out\\.server.002", RunChange::kDeleted);
  WriteFile("out/server.003", "");
  NoteRunChange(ctx_.files, "out/server.003", RunChange::kMade);
  EXPECT_EQ(NextReply(), "out/server.002");
  EXPECT_EQ(NextReply(), "out/server.004");
}

TEST_F(ReplyNumbersTest, ReplyNumberingPastThreeDigits) {
  WriteFile("out/server.999", "");
  EXPECT_EQ(NextReply(), "out/server.1000");
  ctx_.files.replyNumbers = ReplyNumbers();
  WriteFile("out/server.1000", "");  // read back whole, never replaced
  EXPECT_EQ(NextReply(), "out/server.1001");
}

TEST_F(ReplyNumbersTest, ReplyNumberingEmptyOutput) {
  WriteFile("out/PROCESS.BAT", "");
  EXPECT_EQ(NextReply(), "out/server.001");
  EXPECT_EQ(NextReply(), "out/server.002");
}

// Every name in use is stepped past, whatever it is and also when the
// search cannot see it; past 32767 the names run downwards and still never
// replace one.
TEST_F(ReplyNumbersTest, NumberingStepsPastEveryNameInUse) {
  struct Case {
    const char* what;
    std::vector<std::string> files, dirs;
    std::vector<std::string> next;
  };
  const Case cases[] = {
      {"directory", {"server.001"}, {"server.002"}, {"out/server.003", "out/server.004"}},
      {"pending name", {"server.001", ".server.002"}, {}, {"out/server.003"}},
      {"hidden and later names", {".server.001", "server.002.x"}, {}, {"out/server.002"}},
      {"past 32767", {"server.32767"}, {}, {"out/server.32768", "out/server.32766"}},
  };
  for (const Case& c : cases) {
    fs::remove_all("out");
    fs::create_directory("out");
    for (const std::string& f : c.files) WriteFile("out/" + f, "old");
    for (const std::string& d : c.dirs) fs::create_directory("out/" + d);
    ctx_.files.replyNumbers = ReplyNumbers();
    for (const std::string& name : c.next) EXPECT_EQ(NextReply(), name) << c.what;
  }
  WriteFile("hold/JA1ABC.001", "");
  WriteFile("hold/.JA1ABC.002", "");  // pending
  fs::create_directory("hold/JA1ABC.003");
  EXPECT_EQ(NextHeld("JA1ABC"), "hold\\JA1ABC.004");
}

// A name in use, made after the number was given, is never replaced.
TEST_F(ReplyNumbersTest, CompletingNeverReplaces) {
  auto complete = [](const std::string& name) {
    platform::TextWriter out;
    EXPECT_EQ(out.CreateHidden(name, platform::PendingName(name)), 0);
    out.WriteLine("new");
    return out.CloseAs(name);
  };
  WriteFile("out/server.001", "old");
  EXPECT_EQ(complete("out/server.001"), EEXIST);
  EXPECT_EQ(ReadFile("out/server.001"), "old");
  EXPECT_EQ(complete("out/server.002"), 0);
  EXPECT_EQ(ReadFile("out/server.002"), "new\r\n");
}

// Where every name is in use the probe ends, and the run ends as for a
// file that cannot be created. A NUL cuts each host name to one that
// exists, so every number seems taken.
TEST_F(ReplyNumbersTest, NoFreeNumberEndsTheRun) {
  WriteFile("hold/A", "");
  EXPECT_EXIT(NextHeld(std::string("A\0B", 3)), ::testing::ExitedWithCode(EEXIST), "");
  ctx_.config.outputDir.value = std::string("out/\0", 5);
  EXPECT_EXIT(NextReply(), ::testing::ExitedWithCode(EEXIST), "");
}

}  // namespace

}  // namespace krv
