// Tests of the whole-file operations and the read-only emulation.
#include "platform/whole_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/record_file.h"
#include "platform/text_reader.h"
#include "platform/text_writer.h"
#include "testkit/scratch.h"

namespace {

using krv::testkit::ReadFile;
using krv::testkit::ScopedCwd;
using krv::testkit::ScratchDir;

TEST(FileOpensReadWrite, ExistsOnlyAsWritableRegularFile) {
  ScratchDir dir;
  dir.Write("plain", "x");
  dir.Write("readonly", "x", 0444);
  // Only the owner's write bit counts: 0600 has it, so this file exists for the test although its
  // group may not write, while 0444 lacks it.
  dir.Write("group-readonly", "x", 0600);
  ::mkdir((dir / "subdir").c_str(), 0755);
  // Relative link targets resolve from the directory of the link, so these work whatever the
  // working directory is.
  ASSERT_EQ(::symlink("plain", (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink("readonly", (dir / "link-readonly").c_str()), 0);
  ASSERT_EQ(::symlink("subdir", (dir / "link-dir").c_str()), 0);
  ASSERT_EQ(::symlink("missing", (dir / "dangling").c_str()), 0);
  const struct {
    const char* name;
    bool exists;
  } cases[] = {
      {"plain", true},          {"missing", false},  {"readonly", false},
      {"group-readonly", true}, {"subdir", false},   {"link", true},
      {"link-readonly", false}, {"link-dir", false}, {"dangling", false},
  };
  for (const auto& c : cases) {
    // Cleared in each round, so that a value found afterwards was left by the calls of this case.
    errno = 0;
    EXPECT_EQ(platform::FileOpensReadWrite(dir / c.name), c.exists) << c.name;
    EXPECT_EQ(errno, 0) << c.name;  // no error left behind
    // The record file's own existence test agrees, and opens what exists.
    platform::RecordFile records;
    EXPECT_EQ(records.OpenIfExists(dir / c.name), c.exists) << c.name;
    EXPECT_EQ(records.IsOpen(), c.exists) << c.name;
    EXPECT_EQ(errno, 0) << c.name;
  }
  // The DOS-style name below is relative, so it finds the file only while the scratch directory is
  // the working directory.
  ScopedCwd cwd(dir.path());
  EXPECT_TRUE(platform::FileOpensReadWrite(".\\plain"));
}

TEST(ReadOnlyEmulation, WritingCreatingAndDeletingFailWithEacces) {
  ScratchDir dir;
  const std::string file = dir.Write("ro.txt", "keep", 0444);
  dir.Write("other.txt", "other");
  platform::TextWriter writer;
  EXPECT_EQ(writer.Create(file), EACCES);
  EXPECT_EQ(writer.Append(file), EACCES);
  EXPECT_FALSE(writer.IsOpen());
  platform::RecordFile records;
  EXPECT_EQ(records.Open(file), EACCES);
  EXPECT_EQ(records.Create(file), EACCES);
  // Unlinking needs write permission on the directory, not on the file, so the system alone would
  // allow this; EACCES comes from the mode test DeleteFile makes first.
  EXPECT_EQ(platform::DeleteFile(file), EACCES);
  // The exclusive rename meets the taken name with EEXIST, and only then is the target's mode
  // looked at. The source stays in place, which the copy below relies on.
  EXPECT_EQ(platform::RenameFile(dir / "other.txt", file), EACCES);
  // Refused before the target is opened with O_TRUNC; a later refusal would already have lost
  // "keep".
  EXPECT_EQ(platform::CopyFile(dir / "other.txt", file), EACCES);
  EXPECT_EQ(ReadFile(file), "keep");
  // Reading it is fine, and so is moving it away.
  platform::TextReader reader;
  ASSERT_EQ(reader.Open(file), 0);
  EXPECT_EQ(reader.ReadLine(), "keep");
  // RenameFile tests the mode of an existing target, never of the source, and this target name is
  // free.
  EXPECT_EQ(platform::RenameFile(file, dir / "moved.txt"), 0);
}

TEST(WholeFileOperations, DeleteRenameCopy) {
  ScratchDir dir;
  // Six bytes with a NUL and a CR LF inside: a copy that stopped at the NUL or converted line ends
  // would not compare equal.
  const std::string bytes("a\0b\r\nc", 6);
  dir.Write("a.txt", bytes);
  EXPECT_EQ(platform::CopyFile(dir / "a.txt", dir / "b.txt"), 0);
  EXPECT_EQ(ReadFile(dir / "b.txt"), bytes);
  // At 23 bytes this is longer than the 6 copied over it; without truncation 17 old bytes would
  // remain at the end.
  dir.Write("c.txt", "much longer old content");
  EXPECT_EQ(platform::CopyFile(dir / "a.txt", dir / "c.txt"), 0);  // emptied first
  EXPECT_EQ(ReadFile(dir / "c.txt"), bytes);
  // Source and target have the same device and inode, which CopyFile finds before it opens the
  // target for writing.
  EXPECT_NE(platform::CopyFile(dir / "a.txt", dir / "a.txt"), 0);  // never empties itself
  EXPECT_EQ(ReadFile(dir / "a.txt"), bytes);
  // The source is opened first, so a missing one fails before d.txt is created.
  EXPECT_EQ(platform::CopyFile(dir / "missing", dir / "d.txt"), ENOENT);

  EXPECT_EQ(platform::RenameFile(dir / "b.txt", dir / "e.txt"), 0);
  EXPECT_EQ(ReadFile(dir / "e.txt"), bytes);
  // The rename above took b.txt away. ENOENT is not one of the errors after which RenameFile tries
  // a plain rename, so it is returned at once.
  EXPECT_EQ(platform::RenameFile(dir / "b.txt", dir / "f.txt"), ENOENT);

  EXPECT_EQ(platform::DeleteFile(dir / "e.txt"), 0);
  EXPECT_FALSE(platform::FileOpensReadWrite(dir / "e.txt"));
  EXPECT_EQ(platform::DeleteFile(dir / "e.txt"), ENOENT);
}

// Whatever holds the target name, the rename leaves both names as they were.
TEST(WholeFileOperations, RenameNoReplaceNeverReplaces) {
  ScratchDir dir;
  const std::string target = dir / "to";
  // Each entry makes a different kind of holder at the target path. The dangling link shows that
  // the entry itself counts: a test that followed links would take the name for free.
  const std::vector<std::pair<const char*, void (*)(const std::string&)>> holders = {
      {"file", [](const std::string& p) { krv::testkit::WriteFile(p, "old"); }},
      {"read-only file",
       [](const std::string& p) {
         krv::testkit::WriteFile(p, "old");
         ::chmod(p.c_str(), 0444);
       }},
      {"directory", [](const std::string& p) { krv::testkit::MakeDir(p); }},
      {"dangling link", [](const std::string& p) { (void)::symlink("/nonexistent/x", p.c_str()); }},
  };
  for (const auto& [what, make] : holders) {
    // Clears the holder of the previous round, a directory included; a link is removed itself and
    // not followed.
    std::filesystem::remove_all(target);
    make(target);
    dir.Write("from", "new");
    EXPECT_TRUE(platform::NameInUse(target)) << what;
    EXPECT_EQ(platform::RenameNoReplace(dir / "from", target), EEXIST) << what;
    // The refused rename must also leave the source, under its own name and with its bytes.
    EXPECT_EQ(ReadFile(dir / "from"), "new") << what;
    ::chmod(target.c_str(), 0755);
  }
  std::filesystem::remove_all(target);
  EXPECT_FALSE(platform::NameInUse(target));
  // The source is still there from the last refused round, so with the target gone the same call
  // now succeeds.
  EXPECT_EQ(platform::RenameNoReplace(dir / "from", target), 0);
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_FALSE(platform::NameInUse(dir / "from"));
  // The successful rename used up the source, so a free target name does not help.
  EXPECT_EQ(platform::RenameNoReplace(dir / "from", dir / "again"), ENOENT);
}

}  // namespace
