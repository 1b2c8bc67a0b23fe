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

}  // namespace
