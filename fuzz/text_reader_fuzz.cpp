// Fuzzes the text reader against a plain model of the host's text rules:
// CR ends a line and an LF right after it is skipped, a lone LF ends a line,
// Ctrl-Z ends the text, a line keeps at most 255 bytes.
//
// The first byte of the input can put a long line in front of the fuzz
// bytes, so that they straddle the reader's 64 KiB block boundary (a CR at
// the end of one block and its LF at the start of the next).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "platform/text_reader.h"

namespace krv {

namespace {

constexpr std::size_t kBlock = 64 * 1024;
constexpr std::size_t kMaxLine = 255;

std::vector<std::string> ModelLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  const std::size_t n = text.size();
  while (pos < n && text[pos] != 26) {
    std::string line;
    while (pos < n && text[pos] != '\r' && text[pos] != '\n' && text[pos] != 26) {
      if (line.size() < kMaxLine) line.push_back(text[pos]);
      ++pos;
    }
    if (pos < n && text[pos] == '\r') {
      ++pos;
      if (pos < n && text[pos] == '\n') ++pos;
    } else if (pos < n && text[pos] == '\n') {
      ++pos;
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

int FuzzOne(const std::uint8_t* data, std::size_t size) {
  fuzz::Scratch();
  std::string text;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (!bytes.empty() && (bytes[0] & 1)) {
    // Ends a few bytes before the block boundary: the fuzz bytes cross it.
    const std::size_t lead = kBlock - 1 - static_cast<unsigned char>(bytes[0]) % 8;
    text.assign(lead - 1, 'x');
    text.push_back('\n');
    bytes.erase(0, 1);
  }
  text += bytes;
  fuzz::WriteBytes("text.in", text);

  const std::vector<std::string> expected = ModelLines(text);
  platform::TextReader reader;
  FUZZ_CHECK(reader.Open("text.in") == 0);
  std::size_t i = 0;
  while (!reader.AtEnd()) {
    FUZZ_CHECK(i < expected.size());
    const std::string line = reader.ReadLine();
    FUZZ_CHECK(line == expected[i]);
    ++i;
  }
  FUZZ_CHECK(i == expected.size());
  // Reads past the end give the empty text.
  FUZZ_CHECK(reader.ReadLine().empty());
  FUZZ_CHECK(reader.AtEnd());
  reader.Close();
  return 0;
}

}  // namespace krv

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return krv::FuzzOne(data, size);
}
