// Tests of the text writer on temporary files.
#include "platform/text_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "testkit/scratch.h"

namespace {

using krv::testkit::ReadFile;
using krv::testkit::ScratchDir;

TEST(TextWriter, LinesEndWithCrLfAndAppendAddsAtTheEnd) {
  ScratchDir dir;
  const std::string file = dir / "out.txt";
  platform::TextWriter writer;
  EXPECT_EQ(writer.Append(file), ENOENT);  // only an existing file
  ASSERT_EQ(writer.Create(file), 0);
  writer.WriteLine("one");
  // Write adds no line end, so "tw" and the following WriteLine("o") must come out as the single
  // line "two".
  writer.Write("tw");
  writer.WriteLine("o");
  writer.Close();
  EXPECT_EQ(ReadFile(file), "one\r\ntwo\r\n");
  ASSERT_EQ(writer.Append(file), 0);
  // The explicit length 2 keeps the NUL byte; built from the literal alone, the string would end
  // before it and be empty.
  writer.WriteLine(std::string("\0x", 2));
  // The writer is still open when the file is read next, so Sync has to push out the buffered line
  // itself. The expected length is 10 bytes from before, 2 of text and 2 of line end: 14.
  writer.Sync();
  EXPECT_EQ(ReadFile(file), std::string("one\r\ntwo\r\n\0x\r\n", 14));
  writer.Close();
  ASSERT_EQ(writer.Create(file), 0);  // empties it
  writer.Close();
  EXPECT_EQ(ReadFile(file), "");
}

TEST(TextWriter, LargeOutputArrivesWhole) {
  ScratchDir dir;
  std::string expected;
  {
    platform::TextWriter writer;
    ASSERT_EQ(writer.Create(dir / "big.txt"), 0);
    // Numbers of one to five digits make 228890 bytes in all, so the text passes through the
    // writer's buffer at some size.
    for (int i = 0; i < 20000; ++i) {
      const std::string line = "line " + std::to_string(i);
      writer.WriteLine(line);
      expected += line + "\r\n";
    }
  }  // closed (and flushed) by its end
  EXPECT_EQ(ReadFile(dir / "big.txt"), expected);
}

TEST(TextWriterDeathTest, FailedWriteEndsRunWithErrno) {
  // The body runs in a child process. Status 1 means the open failed and 0 that the failed write
  // went unnoticed, so neither can pass for ENOSPC.
  EXPECT_EXIT(
      {
        platform::TextWriter writer;
        if (writer.Create("/dev/full") != 0) std::_Exit(1);
        writer.WriteLine("x");
        writer.Close();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(ENOSPC), "");
}

}  // namespace
