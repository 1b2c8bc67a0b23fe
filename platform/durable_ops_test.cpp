// Tests of the journal's file operations: repeating each is harmless, and
// each change is reported in the order it was made.
#include "platform/durable_ops.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "platform/file_ops_report.h"
#include "platform/hidden_files.h"
#include "testkit/scratch.h"

namespace {

using krv::testkit::Exists;
using krv::testkit::ReadFile;
using krv::testkit::ScratchDirTest;
using krv::testkit::WriteFile;
using platform::FileOp;

class DurableOps : public ScratchDirTest {};

TEST_F(DurableOps, RenameIfAbsentCanBeRepeatedAndNeverReplaces) {
  struct Case {
    std::string fromBefore, toBefore, fromAfter, toAfter;  // "-" for missing
  };
  const Case cases[] = {
      {"new", "-", "-", "new"},      // the rename
      {"-", "old", "-", "old"},      // done before: nothing to do
      {"new", "old", "new", "old"},  // never replaces
      {"-", "-", "-", "-"},          // never staged
      {"new", "", "-", "new"},       // a reservation an end came between
  };
  // Also as on a file system without an exclusive rename or hard links,
  // where the name is reserved by an empty file first.
  for (const platform::HiddenFiles way :
       {platform::HiddenFiles::kUnnamed, platform::HiddenFiles::kPendingNameReserved}) {
    platform::SetHiddenFiles(way);
    for (const Case& c : cases) {
      (void)platform::RemoveIfPresent("a");
      (void)platform::RemoveIfPresent("b");
      if (c.fromBefore != "-") WriteFile("a", c.fromBefore);
      if (c.toBefore != "-") WriteFile("b", c.toBefore);
      EXPECT_EQ(platform::RenameIfAbsent("a", "b"), 0);
      EXPECT_EQ(Exists("a") ? ReadFile("a") : "-", c.fromAfter);
      EXPECT_EQ(Exists("b") ? ReadFile("b") : "-", c.toAfter);
    }
    (void)platform::RemoveIfPresent("a");
    EXPECT_EQ(platform::RenameIfAbsent("a", "no/such/dir/b"), 0);  // a is missing
    WriteFile("a", "x");
    EXPECT_EQ(platform::RenameIfAbsent("a", "no/such/dir/b"), ENOENT);  // a real failure
    EXPECT_TRUE(Exists("a"));
  }
  platform::SetHiddenFiles(platform::HiddenFiles::kUnnamed);
}

TEST_F(DurableOps, WritesAtAnOffsetCutAfterAndAppendDurably) {
  WriteFile("f", "0123456789");
  ASSERT_EQ(platform::WriteAt("f", 2, "ab", false), 0);
  EXPECT_EQ(ReadFile("f"), "01ab456789");
  ASSERT_EQ(platform::WriteAt("f", 4, "cd", true), 0);
  EXPECT_EQ(ReadFile("f"), "01abcd");
  ASSERT_EQ(platform::WriteAt("f", 4, "cd", true), 0);  // again: the same file
  EXPECT_EQ(ReadFile("f"), "01abcd");
  ASSERT_EQ(platform::WriteAt("g", 3, "x", false), 0);  // created, a hole before
  EXPECT_EQ(ReadFile("g"), std::string("\0\0\0x", 4));

  ASSERT_EQ(platform::AppendAndSync("j", "one"), 0);
  ASSERT_EQ(platform::AppendAndSync("j", "two"), 0);
  EXPECT_EQ(ReadFile("j"), "onetwo");
  std::string part;
  ASSERT_EQ(platform::ReadFilePart("j", 2, 10, part), 0);
  EXPECT_EQ(part, "etwo");
  std::uint64_t length = 0;
  ASSERT_EQ(platform::FileLength("j", length), 0);
  EXPECT_EQ(length, 6u);
  EXPECT_EQ(platform::ReadWholeFile("missing", part), ENOENT);
  EXPECT_EQ(platform::AppendAndSync("no/such/dir/j", "x"), ENOENT);

  ASSERT_EQ(platform::ReplaceAndSync("j", ".j", "new"), 0);
  EXPECT_EQ(ReadFile("j"), "new");
  EXPECT_FALSE(Exists(".j"));
  EXPECT_EQ(platform::SyncPlaces({".", "missing"}), 0);
}

TEST_F(DurableOps, ReportsEachChangeAfterMakingIt) {
  std::vector<FileOp> ops;
  platform::SetFileOpSink([&ops](const FileOp& op) { ops.push_back(op); });
  ASSERT_EQ(platform::AppendAndSync("j", "rec"), 0);
  ASSERT_EQ(platform::WriteAt("j", 1, "E", true), 0);
  WriteFile(".p", "x");
  ASSERT_EQ(platform::RenameIfAbsent(".p", "p"), 0);
  ASSERT_EQ(platform::RenameIfAbsent(".p", "p"), 0);  // nothing done, nothing told
  ASSERT_EQ(platform::RemoveIfPresent("p"), 0);
  ASSERT_EQ(platform::SyncPlaces({"."}), 0);
  platform::SetFileOpSink(nullptr);
  ASSERT_EQ(platform::RemoveIfPresent("j"), 0);  // no sink: not told

  using K = FileOp::Kind;
  const std::vector<std::pair<K, std::string>> expected = {
      {K::kCreate, "j"},  {K::kWrite, "j"},  {K::kFsync, "j"},
      {K::kFsync, "."},   {K::kWrite, "j"},  {K::kTruncate, "j"},
      {K::kRename, ".p"}, {K::kUnlink, "p"}, {K::kSyncfs, ""}};
  ASSERT_EQ(ops.size(), expected.size());
  for (std::size_t i = 0; i < ops.size(); ++i) {
    EXPECT_EQ(ops[i].kind, expected[i].first) << i;
    EXPECT_EQ(ops[i].path, expected[i].second) << i;
  }
  EXPECT_EQ(ops[1].bytes, "rec");
  EXPECT_EQ(ops[4].offset, 1u);
  EXPECT_EQ(ops[5].offset, 2u);
  EXPECT_EQ(ops[6].target, "p");
}

}  // namespace
