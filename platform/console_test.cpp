// Tests of the console: line reading from standard input, output order.
#include "platform/console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Feeds `input` to standard input through a pipe and reads every line.
std::vector<std::string> ReadAllLines(const std::string& input) {
  int fds[2];
  if (::pipe(fds) != 0) std::_Exit(10);
  if (::write(fds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    std::_Exit(11);
  }
  ::close(fds[1]);
  ::dup2(fds[0], 0);
  std::vector<std::string> lines;
  std::string line = "junk";
  while (platform::ConsoleReadLine(line)) lines.push_back(line);
  if (!line.empty()) std::_Exit(12);
  return lines;
}

// The console keeps its input state for the whole process, so each case
// reads in a process of its own.
TEST(ConsoleDeathTest, ReadLineStripsLineEnds) {
  const struct {
    const char* what;
    std::string input;
    std::vector<std::string> lines;
  } cases[] = {
      {"LF", "a\nb\n", {"a", "b"}},
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"CR", "a\rb\r", {"a", "b"}},
      {"mixed line ends", "a\rb\r\nc\nd\r\re", {"a", "b", "c", "d", "", "e"}},
      {"Ctrl-Z ends the input",
       "a\r\nb\x1a"
       "c\r\n",
       {"a", "b"}},
      {"Ctrl-Z at a line start", "a\r\n\x1a\r\nc\r\n", {"a"}},
      {"last line without end", "a\nlast", {"a", "last"}},
      {"empty lines", "\n\r\n\r\r", {"", "", "", ""}},
      {"NUL", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
      {"empty input", "", {}},
      {"long line", std::string(20000, 'z') + "\n", {std::string(20000, 'z')}},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(std::_Exit(ReadAllLines(c.input) == c.lines ? 0 : 1), ::testing::ExitedWithCode(0),
                "")
        << c.what;
  }
}

TEST(ConsoleDeathTest, OutputKeepsItsOrder) {
  EXPECT_EXIT(
      {
        ::dup2(2, 1);  // the death test sees standard error
        platform::ConsoleWrite("one ");
        platform::ConsoleWriteLine("two");
        platform::ConsoleFlush();
        platform::ConsoleWriteLine(std::string(10000, 'x'));
        platform::ConsoleWriteLine("three");
        platform::ConsoleFlush();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "one two\nx{10000}\nthree");
}

}  // namespace
