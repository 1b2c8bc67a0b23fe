// Tests of the mapping from the programs' names to host paths.
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "testkit/scratch.h"

namespace {

TEST(HostPath, EveryBackslashBecomesSlash) {
  const struct {
    const char* name;
    const char* path;
  } cases[] = {
      {".\\STOP.SV", "./STOP.SV"}, {"C:\\FILES\\A.TXT", "C:/FILES/A.TXT"},
      {"/srv/out/", "/srv/out/"},  {"\\\\", "//"},
      {"plain", "plain"},          {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::HostPath(c.name), c.path) << c.name;
}

// Either separator, the last one; a mix of both; none.
TEST(SplitName, AtTheLastSeparatorOfEitherKind) {
  const struct {
    const char* name;
    const char* folder;
    const char* rest;
  } cases[] = {
      {"hold\\JA1AB.001", "hold\\", "JA1AB.001"},
      {"a/b\\c", "a/b\\", "c"},
      {"out\\", "out\\", ""},
      {"a\\b/c", "a\\b/", "c"},
      {"USER.SV", "", "USER.SV"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    const platform::NameParts parts = platform::SplitName(c.name);
    EXPECT_EQ(parts.folder, c.folder) << c.name;
    EXPECT_EQ(parts.rest, c.rest) << c.name;
  }
}

}  // namespace
