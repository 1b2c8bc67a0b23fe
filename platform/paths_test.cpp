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

// At the last separator of the rule's set: a name's "\\" or "/", a
// configured path's drive ":" too, a host path's "/" alone; none.
TEST(SplitName, AtTheLastSeparatorOfItsRule) {
  using platform::Separators;
  const struct {
    const char* name;
    Separators separators;
    const char* folder;
    const char* rest;
  } cases[] = {
      {"hold\\JA1AB.001", Separators::kName, "hold\\", "JA1AB.001"},
      {"a/b\\c", Separators::kName, "a/b\\", "c"},
      {"a\\b/c", Separators::kName, "a\\b/", "c"},
      {"out\\", Separators::kName, "out\\", ""},
      {"C:A.TXT", Separators::kName, "", "C:A.TXT"},
      {"USER.SV", Separators::kName, "", "USER.SV"},
      {"", Separators::kName, "", ""},
      {"C:A.TXT", Separators::kConfigured, "C:", "A.TXT"},
      {"C:\\FILES\\*.*", Separators::kConfigured, "C:\\FILES\\", "*.*"},
      {"/srv/a:b", Separators::kConfigured, "/srv/a:", "b"},
      {"*.*", Separators::kConfigured, "", "*.*"},
      {"/srv/out/server.", Separators::kHost, "/srv/out/", "server."},
      {"/KRV.LCK", Separators::kHost, "/", "KRV.LCK"},
      {"a\\b", Separators::kHost, "", "a\\b"},
      {"C:b", Separators::kHost, "", "C:b"},
  };
  for (const auto& c : cases) {
    const platform::NameParts parts = platform::SplitName(c.name, c.separators);
    EXPECT_EQ(parts.folder, c.folder) << c.name;
    EXPECT_EQ(parts.rest, c.rest) << c.name;
  }
}

// The folder to open: "." for a bare name, the root kept, no last "/"; a
// DOS-style name's "\\" counts once mapped.
TEST(DirectoryOf, TheFolderToOpen) {
  const struct {
    const char* path;
    const char* directory;
  } cases[] = {
      {"KRV.JNL", "."}, {"/KRV.JNL", "/"}, {"/srv/st/KRV.JNL", "/srv/st"},
      {"out/", "out"},  {"", "."},         {"a\\b", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::DirectoryOf(c.path), c.directory) << c.path;
  EXPECT_EQ(platform::DirectoryOfName("hold\\JA1AB.001"), "hold");
  EXPECT_EQ(platform::DirectoryOfName(".\\STOP.SV"), ".");
  EXPECT_EQ(platform::DirectoryOfName("\\KRV.JNL"), "/");
}

}  // namespace
