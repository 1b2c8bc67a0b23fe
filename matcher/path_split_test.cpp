#include "matcher/path_split.h"

#include <gtest/gtest.h>

#include <string>

namespace krv {

namespace {

TEST(SplitPath, PartsOfTheName) {
  const struct {
    std::string fileName, directory, name, extension;
  } cases[] = {
      {"", "", "", ""},
      {"README", "", "README", ""},
      {"readme.txt", "", "readme", ".txt"},
      {"NAME.", "", "NAME", "."},
      {".PROFILE", "", "", ".PRO"},
      {"ARCHIVE.TAR.GZ", "", "ARCHIVE", ".TAR"},
      {"INDEX.HTML", "", "INDEX", ".HTM"},
      {"LONGFILENAME.TXT", "", "LONGFILE", ".TXT"},
      {"C:\\DATA\\FILE.LOG", "C:\\DATA\\", "FILE", ".LOG"},
      {"A:FILE.LOG", "A:", "FILE", ".LOG"},
      {"C:\\V1.0\\README", "C:\\V1.0\\", "README", ""},
      {"C:\\V1.0\\", "C:\\V1.0\\", "", ""},
      {"D.IR/FILE.TXT", "", "D", ".IR/"},
      {"DIR\\SUB/FILE.TXT", "DIR\\", "SUB/FILE", ".TXT"},
      {"A:B\\C:D.E", "A:B\\C:", "D", ".E"},
  };
  for (const auto& c : cases) {
    const PathParts parts = SplitPath(c.fileName);
    EXPECT_EQ(parts.directory, c.directory) << c.fileName;
    EXPECT_EQ(parts.name, c.name) << c.fileName;
    EXPECT_EQ(parts.extension, c.extension) << c.fileName;
  }
}

TEST(SplitPath, DoubleByteCharactersHideTheirTrailByte) {
  const struct {
    std::string fileName, directory, name, extension;
  } cases[] = {
      // 0x95 0x5C is one character: its 0x5C is no "\".
      {"A.B\x95\x5C", "", "A", ".B\x95\x5C"},
      {"\x95\x5C.TXT", "", "\x95\x5C", ".TXT"},
      {"DIR\\\x95\x5CX.TXT", "DIR\\", "\x95\x5CX", ".TXT"},
      // Lead bytes at both ends of the ranges.
      {"\x80:A.B", "", "\x80:A", ".B"},
      {"\x9F\\A.B", "", "\x9F\\A", ".B"},
      {"\xE0\\A.B", "", "\xE0\\A", ".B"},
      {"\xFC:A.B", "", "\xFC:A", ".B"},
      // Bytes outside the ranges open nothing.
      {"\x7F\\A.B", "\x7F\\", "A", ".B"},
      {"\xA0\\A.B", "\xA0\\", "A", ".B"},
      {"\xDF\\A.B", "\xDF\\", "A", ".B"},
      {"\xFD\\A.B", "\xFD\\", "A", ".B"},
      // The pair is passed over as a whole: the byte after it counts again.
      {"\x81\x81\\A.B", "\x81\x81\\", "A", ".B"},
      // A lead byte as the last byte ends the scan.
      {"X\\\x95", "X\\", "\x95", ""},
      // The dot is looked for byte by byte: a trail byte 0x2E is a dot.
      {"AB\x81.CD", "", "AB\x81", ".CD"},
  };
  for (const auto& c : cases) {
    const PathParts parts = SplitPath(c.fileName);
    EXPECT_EQ(parts.directory, c.directory) << c.fileName;
    EXPECT_EQ(parts.name, c.name) << c.fileName;
    EXPECT_EQ(parts.extension, c.extension) << c.fileName;
  }
}

TEST(SplitPath, PartsAreCutToTheirBounds) {
  const std::string directory = std::string(70, 'D') + "\\";
  const PathParts parts = SplitPath(directory + "ABCDEFGHIJ.EXTRA");
  EXPECT_EQ(parts.directory, std::string(67, 'D'));
  EXPECT_EQ(parts.name, "ABCDEFGH");
  EXPECT_EQ(parts.extension, ".EXT");

  // The dot is looked for after the whole directory part, not after its cut.
  EXPECT_EQ(SplitPath(std::string(66, 'D') + ".X\\NAME").extension, "");

  // A NUL byte is an ordinary character.
  const PathParts withNul = SplitPath(std::string("A\0B.C\0D", 7));
  EXPECT_EQ(withNul.name, std::string("A\0B", 3));
  EXPECT_EQ(withNul.extension, std::string(".C\0D", 4));
}

}  // namespace

}  // namespace krv
