// Tests of the text reader on temporary files.
#include "platform/text_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "testkit/scratch.h"

namespace {

using krv::testkit::ScratchDir;

std::vector<std::string> ReadLines(const std::string& file) {
  platform::TextReader reader;
  EXPECT_EQ(reader.Open(file), 0);
  std::vector<std::string> lines;
  while (!reader.AtEnd()) lines.push_back(reader.ReadLine());
  EXPECT_EQ(reader.ReadLine(), "");  // nothing after the end
  EXPECT_TRUE(reader.AtEnd());
  return lines;
}

TEST(TextReader, LineEndsCtrlZAndLongLines) {
  using Lines = std::vector<std::string>;
  const std::string long_line(300, 'x');
  const struct {
    const char* what;
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"CR", "a\rb\r", {"a", "b"}},
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"lone LF", "a\nb\n", {"a", "b"}},
      {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
      {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
      {"empty lines", "\r\n\r\n", {"", ""}},
      {"Ctrl-Z inside a line",
       "ab\x1a"
       "cd\r\nef\r\n",
       {"ab"}},
      {"Ctrl-Z at a line start",
       "ab\r\n\x1a"
       "cd",
       {"ab"}},
      {"Ctrl-Z first",
       "\x1a"
       "ab",
       {}},
      {"300-byte line", long_line + "\r\nnext", {std::string(255, 'x'), "next"}},
      {"NUL bytes", std::string("a\0b\r\n\0", 6), {std::string("a\0b", 3), std::string(1, '\0')}},
      {"high bytes", "\xe9\xff\r\n", {"\xe9\xff"}},
      {"other control bytes are characters",
       "\tab\x01\x1f\x0b"
       "cdefghij\tk\r\nx\x7f\x1b\x19\t\t\t\t\t\t\t\t\ty\n\t\r",
       {"\tab\x01\x1f\x0b"
        "cdefghij\tk",
        "x\x7f\x1b\x19\t\t\t\t\t\t\t\t\ty", "\t"}},
      {"last line without end", "one\r\nlast", {"one", "last"}},
      {"empty file", "", {}},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    EXPECT_EQ(ReadLines(dir.Write("t.txt", c.bytes)), c.lines) << c.what;
  }
}

TEST(TextReader, AtEndRightAfterLastLineEnd) {
  ScratchDir dir;
  platform::TextReader reader;
  ASSERT_EQ(reader.Open(dir.Write("t.txt", "a\r\n")), 0);
  EXPECT_FALSE(reader.AtEnd());
  EXPECT_EQ(reader.ReadLine(), "a");
  EXPECT_TRUE(reader.AtEnd());
}

TEST(TextReader, LooksAheadForTrailingLineEnds) {
  ScratchDir dir;
  platform::TextReader reader;
  // Only line ends up to the end (or a Ctrl-Z), also past a block.
  ASSERT_EQ(reader.Open(dir.Write("t.txt", "a\r\n" + std::string(70000, '\n') + "\x1az")), 0);
  EXPECT_EQ(reader.ReadLine(), "a");
  EXPECT_TRUE(reader.OnlyBlankLinesRemain());
  EXPECT_EQ(reader.ReadLine(), "");  // nothing was used up by looking
  EXPECT_FALSE(reader.AtEnd());
  ASSERT_EQ(reader.Open(dir.Write("u.txt", "a\r\n\r\n\r\n b\r\n")), 0);
  EXPECT_EQ(reader.ReadLine(), "a");
  EXPECT_FALSE(reader.OnlyBlankLinesRemain());
  EXPECT_EQ(reader.ReadLine(), "");
  EXPECT_EQ(reader.ReadLine(), "");
  EXPECT_EQ(reader.ReadLine(), " b");
  EXPECT_TRUE(reader.OnlyBlankLinesRemain());
}

// The look-ahead decides on blank bytes (1 to 32) up to the end of the
// text, on a file that seeks and on a pipe, and uses up nothing: the lines
// read after it are those read without it.
TEST(TextReader, LooksAheadForTrailingBlankLines) {
  const struct {
    const char* what;
    std::string rest;
    bool onlyBlank;
  } cases[] = {
      {"nothing", "", true},
      {"blanks and tabs", " \t \r\n\t\r\n", true},
      {"other control bytes", "\x01\x1f\x0b \n", true},
      {"blanks past two blocks", std::string(150000, ' ') + "\r\n", true},
      {"Ctrl-Z ends the text",
       " \r\n\x1a"
       "From: X\r\n",
       true},
      {"NUL is a character", std::string("\r\n\0\r\n", 5), false},
      {"DEL", "\r\n\x7f", false},
      {"byte above 127", "\r\n\xa0", false},
      {"text past two blocks", std::string(150000, '\n') + "x", false},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = "a\r\n" + c.rest;
    const std::vector<std::string> lines = ReadLines(dir.Write("plain.txt", bytes));
    // A file, then a pipe fed by a thread of its own.
    for (const bool pipe : {false, true}) {
      SCOPED_TRACE(pipe ? "pipe" : "file");
      int fds[2] = {-1, -1};
      std::thread writer;
      std::string name = dir.Write("t.txt", bytes);
      if (pipe) {
        ASSERT_EQ(::pipe(fds), 0);
        name = "/proc/self/fd/" + std::to_string(fds[0]);
        writer = std::thread([&] {
          for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fds[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
          }
          ::close(fds[1]);
        });
      }
      platform::TextReader reader;
      ASSERT_EQ(reader.Open(name), 0);
      if (pipe) ::close(fds[0]);
      std::vector<std::string> read = {reader.ReadLine()};
      EXPECT_EQ(reader.OnlyBlankLinesRemain(), c.onlyBlank);
      while (!reader.AtEnd()) read.push_back(reader.ReadLine());
      EXPECT_EQ(read, lines);
      reader.Close();
      if (writer.joinable()) writer.join();
    }
  }
}

TEST(TextReader, LinesAcrossBlockBoundaries) {
  constexpr std::size_t kBlock = 64 * 1024;
  ScratchDir dir;
  // A CR as the last byte of the first block and its LF first in the next.
  std::string bytes(kBlock - 1, 'x');
  bytes += "\r\nnext\r\n";
  EXPECT_EQ(ReadLines(dir.Write("cr.txt", bytes)),
            (std::vector<std::string>{std::string(255, 'x'), "next"}));
  // The same at the very end of the file.
  EXPECT_EQ(ReadLines(dir.Write("end.txt", std::string(kBlock - 1, 'y') + "\r")),
            (std::vector<std::string>{std::string(255, 'y')}));
  // Many lines over several blocks, every split position on the way.
  std::vector<std::string> lines;
  std::string text;
  for (int i = 0; text.size() < 3 * kBlock; ++i) {
    lines.push_back("line " + std::to_string(i) + std::string(i % 17, '-'));
    text += lines.back() + (i % 3 == 0 ? "\n" : "\r\n");
  }
  EXPECT_EQ(ReadLines(dir.Write("many.txt", text)), lines);
}

// The offset after each line is where the next line begins, across block
// boundaries and a CR LF split between two blocks; at a Ctrl-Z it stays on
// it. A reader moved to any of them reads the rest as the first did.
TEST(TextReader, OffsetsAndSeekResumeTheSameLines) {
  constexpr std::size_t kBlock = 64 * 1024;
  ScratchDir dir;
  std::string text(kBlock - 1, 'x');
  text += "\r\nnext\nthird\r";
  for (int i = 0; text.size() < 2 * kBlock + 100; ++i) text += "l" + std::to_string(i) + "\r\n";
  text +=
      "last\x1a"
      "after";
  const std::string file = dir.Write("t.txt", text);
  platform::TextReader reader;
  ASSERT_EQ(reader.Open(file), 0);
  std::vector<std::uint64_t> offsets{reader.Offset()};
  std::vector<std::string> lines;
  while (!reader.AtEnd()) {
    lines.push_back(reader.ReadLine());
    offsets.push_back(reader.Offset());
  }
  EXPECT_EQ(offsets[1], kBlock + 1);             // after the CR LF split over two blocks
  EXPECT_EQ(offsets.back(), text.find('\x1a'));  // on the Ctrl-Z
  for (std::size_t i = 0; i < offsets.size(); i += 97) {
    platform::TextReader resumed;
    ASSERT_EQ(resumed.Open(file), 0);
    ASSERT_EQ(resumed.SeekTo(offsets[i]), 0);
    std::vector<std::string> rest;
    while (!resumed.AtEnd()) rest.push_back(resumed.ReadLine());
    EXPECT_EQ(rest, std::vector<std::string>(lines.begin() + static_cast<long>(i), lines.end()))
        << "from line " << i;
  }
}

TEST(TextReader, OpenFailures) {
  ScratchDir dir;
  platform::TextReader reader;
  EXPECT_EQ(reader.Open(dir / "missing"), ENOENT);
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_NE(reader.Open(dir.path()), 0);
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(reader.ReadLine(), "");
  EXPECT_TRUE(reader.AtEnd());
}

}  // namespace
