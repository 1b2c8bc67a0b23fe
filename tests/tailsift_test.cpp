// TAILSIFT end to end: the exit code for a file name and a list of
// extensions, and the banner when the list is missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/run.h"

namespace krv {

namespace {

const char* const kUsage =
    "TAILSIFT.EXE v0.01 -- Return ExitCode Extention matching.\n"
    "Copyright (C) 2026 The KRV-Server developers. Free to use and share.\n"
    "  Usage: TAILSIFT filename ext1 ext2 ext3 ...\n";

testkit::RunResult Tailsift(const std::vector<std::string>& args) {
  return testkit::Run(testkit::Program("tailsift"), args, {});
}

TEST(Tailsift, ExitCodeIsThePositionOfTheFirstMatch) {
  const struct {
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {
      {{"readme.txt", "TXT", "DOC"}, 1},
      {{"README.DOC", "txt", "doc"}, 2},
      {{"README.BAK", "TXT", "DOC"}, 0},
      {{"A.TXT", "TXT", "TXT"}, 1},
      {{"A.TXT", ".TXT"}, 0},
      {{"INDEX.HTML", "HTML", "HTM"}, 2},
      {{"ARCHIVE.TAR.GZ", "GZ", "TAR"}, 2},
      {{"C:\\V1.0\\README", "TXT"}, 0},
      {{"C:\\V1.0\\README", "0\\README"}, 0},
      {{"C:\\DATA\\FILE.LOG", "LOG"}, 1},
      {{"A:FILE.LOG", "LOG"}, 1},
      {{"D.IR/FILE.TXT", "TXT"}, 0},
      {{"D.IR/FILE.TXT", "TXT", "ir/"}, 2},
      {{"LONGFILENAME.TXT", "TXT"}, 1},
      {{"NAME.", "TXT", ""}, 0},
      {{"README", "TXT"}, 0},
      // One double-byte character: its second byte 0x5C is no "\".
      {{"A.B\x95\x5C", "B\x95\x5C"}, 1},
      {{"A.B\x95\x5C", "b\x95\x5C"}, 1},
      // Only "a" to "z" change case; other bytes match only themselves.
      {{"A.\xE4\xF6", "\xC4\xD6"}, 0},
      {{"A.\xE4X", "\xE4x"}, 1},
      {{"A.[_]", "[_]"}, 1},
      {{"A.{_}", "[_]"}, 0},
  };
  for (const auto& c : cases) {
    const testkit::RunResult result = Tailsift(c.args);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(result.out, "") << c.args[0];
    EXPECT_EQ(result.err, "") << c.args[0];
  }
}

TEST(Tailsift, WordsAreSplitOnControlCharactersAndSpaces) {
  const struct {
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {
      {{"README.DOC TXT DOC"}, 2},                  // one argument holding three words
      {{"README.DOC\tTXT", "\x01\x1F", "DOC"}, 2},  // tab and control bytes separate
      {{"", "README.DOC", "  ", "DOC"}, 1},         // empty and blank arguments are no words
      {{"A.B C", "C"}, 0},                          // the file name is "A.B"; "C" is ext 1
      {{"A.B C", "B"}, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Tailsift(c.args).exitCode, c.exitCode) << c.args[0];
  }
}

TEST(Tailsift, FewerThanTwoWordsShowTheUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"README.TXT"},
      {"README.TXT "},
      {" \t "},
  };
  for (const auto& args : cases) {
    const testkit::RunResult result = Tailsift(args);
    EXPECT_EQ(result.exitCode, 0) << args.size();
    EXPECT_EQ(result.out, kUsage) << args.size();
  }
}

TEST(Tailsift, OnlyTheFirst255ExtensionsCount) {
  // An exit code is one byte: position 256 would wrap to 0 or name another
  // extension, so a list is looked at up to its 255th extension.
  std::vector<std::string> args = {"A.ZZ"};
  for (int i = 0; i < 254; ++i) args.push_back("Q");
  args.push_back("ZZ");
  EXPECT_EQ(Tailsift(args).exitCode, 255);
  args.back() = "Q";
  args.push_back("ZZ");  // the 256th
  EXPECT_EQ(Tailsift(args).exitCode, 0);
}

TEST(Tailsift, FailedUsageWriteEndsWithItsErrorNumber) {
  if (!testkit::Exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const testkit::RunResult result =
      testkit::Run("/bin/sh", {"-c", "exec \"$0\" >/dev/full", testkit::Program("tailsift")}, {});
  EXPECT_EQ(result.exitCode, 28);  // ENOSPC
  EXPECT_NE(result.err.find("TAILSIFT: cannot write to standard output"), std::string::npos)
      << result.err;
}

}  // namespace

}  // namespace krv
