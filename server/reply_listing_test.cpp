// Tests of the appendices: the directory index and listings, and the file
// a command sent.
#include "server/reply_listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/console.h"
#include "testkit/reply_fixture.h"
#include "testkit/scratch.h"

namespace krv {

namespace {

using testkit::ReplyFixture;
using testkit::WriteFile;

namespace fs = std::filesystem;

using ReplyListingTest = ReplyFixture;

// The search takes the first entry whose letter matches exactly, so the second 'A' is never
// reached and 'a' finds nothing. An area with an empty path ('B') and an unknown letter ('Z') give
// the same empty text, and callers cannot tell them apart.
TEST_F(ReplyListingTest, FindDirectory) {
  AddDirectory('A', "files/a/", "First");
  AddDirectory('B', "", "Empty");
  AddDirectory('A', "files/other/", "Second");
  EXPECT_EQ(FindDirectory(ctx_.config.directoryList, 'A'), "files/a/");
  EXPECT_EQ(FindDirectory(ctx_.config.directoryList, 'B'), "");
  EXPECT_EQ(FindDirectory(ctx_.config.directoryList, 'a'), "");
  EXPECT_EQ(FindDirectory(ctx_.config.directoryList, 'Z'), "");
}

// A command of the single letter W asks for the index, which is built from the configured letters
// and descriptions alone; no directory is searched.
TEST_F(ReplyListingTest, DirectoryIndex) {
  AddDirectory('A', "files/a/", "Tools");
  AddDirectory('B', "files/b/", "Logs");
  ctx_.command.currentCommand = "W";
  EXPECT_EQ(Reply("$C\r\n"), "A directory : Tools\r\nB directory : Logs\r\n/EX\r\n");
}

TEST_F(ReplyListingTest, ListingOfOneDirectory) {
  AddDirectory('A', "files/a/", "Tools");
  ctx_.command.currentCommand = "wa";
  struct Case {
    int files;
    std::string listing;
  };
  // 18 characters each: a blank, the name padded to 12, the size to 5.
  const std::string e0 = " F0.TXT        1k|";
  const std::string e1 = " F1.TXT        1k|";
  const std::string e2 = " F2.TXT        1k|";
  const std::string e3 = " F3.TXT        1k|";
  const std::string e4 = " F4.TXT        1k|";
  // A line break follows every fourth entry, and one more always closes the list before the count.
  // With 4 files the closing break therefore leaves an empty line; with 5 it only ends the line
  // that the fifth entry began.
  const Case cases[] = {
      {0, "\r\n0 file(s) was found.\r\n"},
      {4, e0 + e1 + e2 + e3 + "\r\n\r\n4 file(s) was found.\r\n"},
      {5, e0 + e1 + e2 + e3 + "\r\n" + e4 + "\r\n5 file(s) was found.\r\n"},
  };
  for (const Case& c : cases) {
    // Files left from the case before would be counted again.
    fs::remove_all("files");
    fs::create_directories("files/a");
    MakeFiles("files/a", c.files);
    EXPECT_EQ(Reply("$C\r\n"), "WA :\r\n" + c.listing + "/EX\r\n") << c.files;
  }
}

TEST_F(ReplyListingTest, ListingSizesAndMask) {
  AddDirectory('A', "files/a/", "Tools");
  fs::create_directories("files/a");
  // The size is whole kilobytes plus one: 1023 / 1024 + 1 gives 1k, while 1024 / 1024 + 1 gives
  // 2k.
  WriteFile("files/a/SMALL.TXT", std::string(1023, 'x'));
  WriteFile("files/a/EXACT.TXT", std::string(1024, 'x'));
  WriteFile("files/a/OTHER.DAT", "");
  ctx_.command.currentCommand = "WA";
  ctx_.command.currentCommandArg = "*.txt";
  EXPECT_EQ(Reply("$C\r\n"),
            "WA *.txt:\r\n EXACT.TXT     2k| SMALL.TXT     1k|\r\n"
            "2 file(s) was found.\r\n/EX\r\n");
  // 32 MB and more: the true kilobytes plus one, wider than the column.
  std::filesystem::resize_file("files/a/OTHER.DAT", 40u << 20);
  // 40 << 20 bytes are 40960 kilobytes, shown as 40961k; the padding to five places widens short
  // sizes but does not cut long ones.
  ctx_.command.currentCommandArg = "*.dat";
  EXPECT_EQ(Reply("$C\r\n"),
            "WA *.dat:\r\n OTHER.DAT   40961k|\r\n1 file(s) was found.\r\n/EX\r\n");
  // A mask with a directory separator finds nothing.
  for (const char* mask : {"../*.*", "..\\*.*", "/etc/*"}) {
    // The listing returns before any search, so the count stays 0, yet the heading still repeats
    // the mask as given.
    ctx_.command.currentCommandArg = mask;
    EXPECT_EQ(Reply("$C\r\n"),
              "WA " + std::string(mask) + ":\r\n\r\n0 file(s) was found.\r\n/EX\r\n");
  }
}

TEST_F(ReplyListingTest, ListingOfUnknownDirectory) {
  AddDirectory('A', "files/a/", "Tools");
  AddDirectory('E', "", "No path");
  ctx_.config.consoleEnabled = true;
  // Q is not configured and E has an empty path; both take the not-found branch, which writes no
  // count line and lets the template go on to its tail.
  for (const char* command : {"WQ", "WE"}) {
    ctx_.command.currentCommand = command;
    testing::internal::CaptureStdout();
    const std::string reply = Reply("head\r\n$C\r\ntail\r\n");
    // Flushed before the capture is read, so that console output still held back is in it.
    platform::ConsoleFlush();
    const std::string console = testing::internal::GetCapturedStdout();
    const std::string notFound = "Not found directory : " + std::string(1, command[1]);
    EXPECT_EQ(reply, "head\r\nW" + std::string(1, command[1]) + " :\r\n" + notFound +
                         "\r\ntail\r\n/EX\r\n");
    // Only the beginning is compared, so further console output after the message does not matter.
    EXPECT_EQ(console.substr(0, notFound.size() + 1), notFound + "\n");
  }
}

TEST_F(ReplyListingTest, ListingOfEveryDirectory) {
  AddDirectory('A', "files/a/", "Tools");
  AddDirectory('E', "", "No path");  // lists nothing, not the current directory
  AddDirectory('B', "files/b/", "Logs");
  // Three files here and two in B put the fourth entry in B: its F0.TXT brings the count to 4 and
  // breaks the line, leaving F1.TXT on a line of its own.
  MakeFiles("files/a", 3);
  MakeFiles("files/b", 2);
  ctx_.command.currentCommand = "F";
  // The count runs over the whole appendix: B's second file ends the line.
  EXPECT_EQ(Reply("$C\r\n"),
            "A directory : Tools\r\n"
            " F0.TXT        1k| F1.TXT        1k| F2.TXT        1k|\r\n"
            "E directory : No path\r\n\r\n"
            "B directory : Logs\r\n"
            " F0.TXT        1k|\r\n"
            " F1.TXT        1k|\r\n"
            "\r\n5 file(s) was found.\r\n/EX\r\n");
}

// A file that does not open makes the "$C" line vanish without even an empty line, and the rest of
// the template is still written.
TEST_F(ReplyListingTest, FileContentsThatNoLongerOpen) {
  ctx_.command.currentCommand = "!";
  ctx_.command.currentFilePath = "gone.txt";
  EXPECT_EQ(Reply("a\r\n$C\r\nb\r\n"), "a\r\nb\r\n/EX\r\n");
}

}  // namespace

}  // namespace krv
