// Tests of the held files' names and numbers.
#include "server/held_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testkit/reply_fixture.h"
#include "testkit/scratch.h"

namespace krv {

namespace {

using testkit::ReplyFixture;
using testkit::WriteFile;

namespace fs = std::filesystem;

using HeldNamesTest = ReplyFixture;

TEST_F(HeldNamesTest, HeldNumbering) {
  EXPECT_EQ(NextHeld("JA1ABCD"), "hold\\JA1ABC.001");
  EXPECT_EQ(ctx_.command.heldNumber, 1);
  WriteFile("hold/JA1ABC.001", "");
  WriteFile("hold/JA1ABC.007", "");
  WriteFile("hold/JA1XYZ.020", "");
  EXPECT_EQ(NextHeld("JA1ABC"), "hold\\JA1ABC.008");
  EXPECT_EQ(ctx_.command.heldNumber, 8);
  WriteFile("hold/JA1ABC.008", "");  // looked up anew on every call
  EXPECT_EQ(NextHeld("JA1ABC"), "hold\\JA1ABC.009");
  // Names that begin with "." are hidden from the search; the numbers in
  // use are still never given again.
  for (const std::string call : {"", ".AB"}) {
    WriteFile("hold/" + call + ".001", "kept");
    WriteFile("hold/" + call + ".002", "kept");
    EXPECT_EQ(NextHeld(call), "hold\\" + call + ".003") << call;
    EXPECT_EQ(ctx_.command.heldNumber, 3) << call;
  }
}

TEST_F(HeldNamesTest, CallsignsThatNameNoHeldFile) {
  EXPECT_TRUE(CallsignNamesHeldFile("JA1ABC"));
  EXPECT_TRUE(CallsignNamesHeldFile("JA1ABC.."));  // the dots are cut off
  EXPECT_TRUE(CallsignNamesHeldFile("A.B"));
  for (const std::string& call :
       std::vector<std::string>{"..\\x", "A\\B", "A/B", "C:X", "A..B", "JA\tAB", "\x1f",
                                std::string("JA\0AB", 5), std::string("\0", 1)}) {
    EXPECT_FALSE(CallsignNamesHeldFile(call)) << call;
  }
  EXPECT_TRUE(CallsignNamesHeldFile("JA1ABC\x01"));  // the control byte is cut off
  ctx_.message.header.fromCall = "A\\..";
  WriteFile("FILE.SV", "text\r\n");
  Write("FILE.SV", ReplyPlace::kHoldDirectory);
  EXPECT_EQ(ctx_.files.repliesMade, 0);
  EXPECT_TRUE(fs::is_empty("hold"));
  EXPECT_FALSE(fs::exists("A"));
}

}  // namespace

}  // namespace krv
