// Tests of the reply writer: the head, appendix and tail rules of a
// template, the place, the log and console lines.
#include "server/reply_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "testkit/reply_fixture.h"
#include "testkit/scratch.h"
#include "testkit/server_context.h"

namespace krv {

namespace {

using testkit::ReadFile;
using testkit::ReplyFixture;
using testkit::WriteFile;

using ReplyWriterTest = ReplyFixture;

TEST_F(ReplyWriterTest, HeldReplyGoesToHoldDirectory) {
  WriteFile("FILE.SV", "SP $t\r\nheld $N\r\n");
  Write("FILE.SV", ReplyPlace::kHoldDirectory);
  EXPECT_EQ(ReadFile("hold/JA1ABC.001"), "SP JA1ABC\r\nheld 1\r\n/EX\r\n");
  EXPECT_EQ(ctx_.files.repliesMade, 1);
  EXPECT_EQ(ctx_.files.replyNumbers.last, 0);
}

TEST_F(ReplyWriterTest, HeadAppendixAndTail) {
  ctx_.command.currentCommand = "D";  // file contents
  ctx_.command.currentFilePath = "spool.txt";
  WriteFile("spool.txt", "raw $t\r\n");
  struct Case {
    std::string templ, expected;
  };
  const Case cases[] = {
      // No "$C": the template whole, expanded; no appendix.
      {"SP $t\r\nbody\r\n", "SP JA1ABC\r\nbody\r\n/EX\r\n"},
      // "$C " and "$Cx" are dropped in the head and mark nothing; a second
      // "$C" in the tail is an empty line.
      {"a\r\n$C \r\n$Cx\r\nb\r\n$C\r\nc $t\r\n$C\r\n",
       "a\r\nb\r\nraw $t\r\nc JA1ABC\r\n\r\n/EX\r\n"},
      {"$C\r\n", "raw $t\r\n/EX\r\n"},
      {"", "/EX\r\n"},
      // The last line of the template begins with "$C": dropped, and the
      // appendix follows.
      {"a\r\n$", "a\r\nraw $t\r\n/EX\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Reply(c.templ), c.expected) << c.templ;
}

TEST_F(ReplyWriterTest, NameLogConsoleAndCount) {
  ASSERT_NO_FATAL_FAILURE(testkit::AttachEmptyLog(ctx_.files));
  ctx_.config.logEnabled.value = true;
  ctx_.config.consoleEnabled = true;
  WriteFile("HELP.SV", "$d\r\n");
  testing::internal::CaptureStdout();
  Write("HELP.SV", ReplyPlace::kOutputDirectory);
  platform::ConsoleFlush();
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(console, "HELP.SV:  JA1ABC@JA1XYZ ---> out/server.001\n");
  EXPECT_EQ(ReadFile("LOG.SV"), "      HELP.SV -> out/server.001\r\n");
  EXPECT_EQ(ReadFile("out/server.001"), " \r\n/EX\r\n");  // no command yet: a blank
  EXPECT_EQ(ctx_.files.repliesMade, 1);
}

TEST_F(ReplyWriterTest, CommandLetter) {
  struct Case {
    std::string command;
    char letter;
  };
  const Case cases[] = {{"W", '*'},  {"w", '*'}, {"wa", 'A'}, {"WB", 'B'}, {"Da", 'A'},
                        {"PX", 'X'}, {"F", ' '}, {"!", ' '},  {"", ' '},   {"D", ' '}};
  WriteFile("T.SV", "");
  for (const Case& c : cases) {
    ctx_.command.currentCommand = c.command;
    Write("T.SV", ReplyPlace::kOutputDirectory);
    EXPECT_EQ(ctx_.command.commandLetter, c.letter) << c.command;
  }
}

}  // namespace

}  // namespace krv
