// Tests of the files hidden until whole, in every way a host may hide them.
#include "platform/hidden_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/text_writer.h"
#include "platform/whole_files.h"
#include "testkit/scratch.h"

namespace {

using krv::testkit::ReadFile;
using krv::testkit::ScratchDir;

TEST(HiddenFile, PendingNameIsTheNameWithADotInItsFolder) {
  EXPECT_EQ(platform::PendingName("out\\server.001"), "out\\.server.001");
  EXPECT_EQ(platform::PendingName("/srv/out/server.012"), "/srv/out/.server.012");
  EXPECT_EQ(platform::PendingName("server.001"), ".server.001");
}

// The names a directory holds, hidden ones included.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

const struct {
  const char* what;
  platform::HiddenFiles way;
} kHiddenWays[] = {
    {"unnamed", platform::HiddenFiles::kUnnamed},
    {"unnamed, linked through /proc", platform::HiddenFiles::kUnnamedLinkedThroughProc},
    {"pending name", platform::HiddenFiles::kPendingName},
    {"pending name, its name reserved (no exclusive rename, no hard links)",
     platform::HiddenFiles::kPendingNameReserved},
};

bool UsesPendingName(platform::HiddenFiles way) {
  return way == platform::HiddenFiles::kPendingName ||
         way == platform::HiddenFiles::kPendingNameReserved;
}

// Every way hides the file until CloseAs names it, with the mode a created
// file gets; a file closed without CloseAs never appears under its name.
TEST(HiddenFile, UnseenUntilNamedAndThenWhole) {
  for (const auto& [what, way] : kHiddenWays) {
    platform::SetHiddenFiles(way);
    const bool pending = UsesPendingName(way);
    ScratchDir dir;
    platform::TextWriter writer;
    ASSERT_EQ(writer.CreateHidden(dir / "server.001", dir / ".server.001"), 0) << what;
    writer.WriteLine("line");
    writer.Flush();
    EXPECT_EQ(Entries(dir.path()),
              pending ? std::vector<std::string>{".server.001"} : std::vector<std::string>{})
        << what;
    writer.WriteLine("/EX");
    ASSERT_EQ(writer.CloseAs(dir / "server.001"), 0) << what;
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"server.001"}) << what;
    EXPECT_EQ(ReadFile(dir / "server.001"), "line\r\n/EX\r\n") << what;

    platform::TextWriter plain;
    ASSERT_EQ(plain.Create(dir / "plain"), 0);
    plain.Close();
    struct stat named;
    struct stat created;
    ASSERT_EQ(::stat((dir / "server.001").c_str(), &named), 0);
    ASSERT_EQ(::stat((dir / "plain").c_str(), &created), 0);
    EXPECT_EQ(named.st_mode, created.st_mode) << what;

    ASSERT_EQ(writer.CreateHidden(dir / "server.002", dir / ".server.002"), 0) << what;
    writer.WriteLine("half");
    writer.Close();  // as the end of a run half-way does
    EXPECT_FALSE(platform::NameInUse(dir / "server.002")) << what;
    EXPECT_EQ(platform::NameInUse(dir / ".server.002"), pending) << what;
  }
  platform::SetHiddenFiles(platform::HiddenFiles::kUnnamed);
}

// A name taken after the number was drawn is never replaced, whatever
// holds it: EEXIST, as the rename into place gives.
TEST(HiddenFile, NeverReplacesANameTakenMeanwhile) {
  const std::vector<std::pair<const char*, void (*)(const std::string&)>> holders = {
      {"file", [](const std::string& p) { krv::testkit::WriteFile(p, "old"); }},
      {"directory", [](const std::string& p) { krv::testkit::MakeDir(p); }},
      {"dangling link", [](const std::string& p) { (void)::symlink("/nonexistent/x", p.c_str()); }},
  };
  for (const auto& [what, way] : kHiddenWays) {
    platform::SetHiddenFiles(way);
    for (const auto& [holder, make] : holders) {
      ScratchDir dir;
      const std::string name = dir / "server.001";
      platform::TextWriter writer;
      ASSERT_EQ(writer.CreateHidden(name, dir / ".server.001"), 0) << what;
      writer.WriteLine("new");
      make(name);
      EXPECT_EQ(writer.CloseAs(name), EEXIST) << what << ", " << holder;
      EXPECT_FALSE(writer.IsOpen());
      if (std::string(holder) == "file") {
        EXPECT_EQ(ReadFile(name), "old") << what;
      }
      // The pending file stays for its owner (the next run) to remove.
      const bool pending = UsesPendingName(way);
      EXPECT_EQ(Entries(dir.path()).size(), pending ? 2u : 1u) << what << ", " << holder;
    }
  }
  platform::SetHiddenFiles(platform::HiddenFiles::kUnnamed);
}

// A copy hidden until whole: the bytes as they are (a NUL, more than one
// block), only the named file left behind, never a name replaced, and
// nothing named when the source fails.
TEST(HiddenFile, CopyNamedOnlyWhenWholeAndNeverReplaces) {
  std::string bytes(200000, 'b');
  bytes[7] = '\0';
  for (const auto& [what, way] : kHiddenWays) {
    platform::SetHiddenFiles(way);
    ScratchDir dir;
    const std::string held = dir.Write("held.001", bytes);
    krv::testkit::MakeDir(dir / "out");
    ASSERT_EQ(platform::CopyFileHidden(held, dir / "out/server.001", dir / "out/.server.001"), 0)
        << what;
    EXPECT_EQ(Entries(dir / "out"), std::vector<std::string>{"server.001"}) << what;
    EXPECT_EQ(ReadFile(dir / "out/server.001"), bytes) << what;

    krv::testkit::WriteFile(dir / "out/server.002", "old");
    EXPECT_EQ(platform::CopyFileHidden(held, dir / "out/server.002", dir / "out/.server.002"),
              EEXIST)
        << what;
    EXPECT_EQ(ReadFile(dir / "out/server.002"), "old") << what;

    EXPECT_EQ(
        platform::CopyFileHidden(dir / "missing", dir / "out/server.003", dir / "out/.server.003"),
        ENOENT)
        << what;
    EXPECT_FALSE(platform::NameInUse(dir / "out/server.003")) << what;
  }
  platform::SetHiddenFiles(platform::HiddenFiles::kUnnamed);
}

// What a flush covers: the directory of every name made, renamed or
// removed, and every existing file opened for writing; reads and failed

}  // namespace
