// The station check's own rules: KRV.SV's values traced to their lines
// (comments and empty lines counted), the exit code of a set of findings,
// and values shown so that no byte of them can end a report line.
#include "server/station_check.h"

#include <gtest/gtest.h>

#include <string>

#include "server/config.h"
#include "testkit/scratch.h"
#include "testkit/text.h"

namespace krv {

namespace {

using testkit::ScratchDirTest;

// The tests write and open KRV.SV by a bare relative name, the same place CheckStation reads, so
// the current directory must stay put during a test.
class StationCheckTest : public ScratchDirTest {};

TEST_F(StationCheckTest, ValuesAreTracedToTheirLines) {
  testkit::KrvSv config;
  config.comments = {"; head", ""};
  config.areas = {"#13.JPN.AS"};
  config.directories = {"A files/ Text", "B bin/ Bin"};
  std::string text;  // lone LF line ends count as lines too
  for (const std::string& line : config.ToLines()) text += line + "\n";
  testkit::WriteFile("KRV.SV", text);
  ServerConfig read;
  ConfigSource source;
  ASSERT_EQ(source.file.Open("KRV.SV"), 0);
  EXPECT_FALSE(ParseConfiguration(source, read));
  // The comment and the empty line take 1 and 2, so the first value is on 3.
  EXPECT_EQ(read.vacationInputFile.line, 3);
  EXPECT_EQ(read.logEnabled.line, 12);
  ASSERT_EQ(read.areaList.size(), 1u);
  EXPECT_EQ(read.areaList[0].line, 13);
  // A list's end has a line of its own: one area on 13 puts the end on 14, and two directories on
  // 15 and 16 put theirs on 17.
  EXPECT_EQ(read.areaListEnd, 14);
  ASSERT_EQ(read.directoryList.size(), 2u);
  EXPECT_EQ(read.directoryList[0].line, 15);
  EXPECT_EQ(read.directoryList[1].line, 16);
  EXPECT_EQ(read.directoryList[1].asRead, "B bin/ Bin");
  EXPECT_EQ(read.directoryListEnd, 17);
  EXPECT_EQ(read.replyText(Outcome::kReplyMade).line, 18);
  EXPECT_EQ(read.replyText(Outcome::kInvoiceSwitchedOff).line, 28);
  EXPECT_EQ(read.adminPassword.line, 29);
}

TEST_F(StationCheckTest, FaultNamesItsLineAndTheRunsMessage) {
  testkit::KrvSv config;
  config.comments = {";"};
  config.maxErrors = "5x";
  testkit::WriteFile("KRV.SV", config.Text());
  ServerConfig read;
  ConfigSource source;
  ASSERT_EQ(source.file.Open("KRV.SV"), 0);
  const auto fault = ParseConfiguration(source, read);
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->kind, ConfigFaultKind::kNotAWholeNumber);
  EXPECT_EQ(fault->line, 7);
  EXPECT_EQ(fault->text, "5x");
  EXPECT_EQ(fault->message, "Init file error at Server Max Errors...");
  EXPECT_EQ(fault->code, 2);
}

TEST_F(StationCheckTest, WorstFindingGivesTheCode) {
  const Finding note{Severity::kNote, "KRV.SV", 4, "output directory: \"out/\""};
  const Finding warning{Severity::kWarning, "USER.SV", 0, "w"};
  const Finding error{Severity::kError, "KRV.SV", 4, "e"};
  EXPECT_EQ(CheckExitCode({note}), 0);
  EXPECT_EQ(CheckExitCode({note, warning}), 1);
  // The error comes first, so a code taken from the last finding would give 1 and fail.
  EXPECT_EQ(CheckExitCode({error, warning}), 2);
  EXPECT_EQ(FindingLine(note), "KRV.SV:4: output directory: \"out/\"");
  EXPECT_EQ(FindingLine(warning), "USER.SV: warning: w");
  EXPECT_EQ(FindingLine(error), "KRV.SV:4: error: e");
}

TEST_F(StationCheckTest, ControlBytesOfAValueAreShownEscaped) {
  testkit::KrvSv config;
  // The length 9 counts each escape as one byte and leaves out the terminating zero.
  config.outputDir = std::string("o\x1b[2Jut\x7f/", 9);
  testkit::WriteFile("KRV.SV", config.Text());
  bool found = false;
  for (const Finding& f : CheckStation()) {
    EXPECT_EQ(f.text.find_first_of("\x1b\x7f"), std::string::npos) << f.text;
    // Only the two control bytes turn into backslash, x and two upper-case hex digits; the
    // printable "[2J" between them stays as it is.
    found |= f.line == 4 && f.text == "output directory: \"o\\x1B[2Jut\\x7F/\"";
  }
  EXPECT_TRUE(found);
}

}  // namespace

}  // namespace krv
