// The report of file operations: each platform call that writes, names,
// removes, truncates or syncs a file reports what it did, in order, with
// the offset its bytes went to.
#include "platform/file_ops_report.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/hidden_files.h"
#include "platform/lock_file.h"
#include "platform/private_file.h"
#include "platform/record_file.h"
#include "platform/text_writer.h"
#include "platform/whole_files.h"
#include "platform/written_places.h"
#include "testkit/scratch.h"

namespace {

using K = platform::FileOp::Kind;
using krv::testkit::WriteFile;

// An expected report; the path "~" (and the target "~") stands for the
// name an unnamed file is reported under.
struct Op {
  K kind;
  std::string path;
  // Describe prints the offset for writes and truncates only. In the rename and link rows the 0
  // merely fills the place before the target and is not compared.
  std::uint64_t offset = 0;
  std::string bytes = "";
  std::string target = "";
};

// Turns an operation into one line of text, so that a mismatch is readable: four bytes written at
// the start of t become "write t @0 [...]". Empty bytes and an empty target are left out.
std::string Describe(const platform::FileOp& op) {
  // Indexed by the value of the kind, so the order must follow FileOp::Kind; a kind added there
  // needs its word at the same place here.
  static const char* const kKinds[] = {"create", "write",  "truncate", "rename",
                                       "link",   "unlink", "fsync",    "syncfs"};
  std::string text = kKinds[static_cast<int>(op.kind)];
  // The number in an unnamed file's name counts up through the whole process, so the name is
  // replaced by "~". An expected "~" is not such a name and passes through unchanged, which makes
  // both sides equal.
  text += " " + (platform::IsUnnamedFileName(op.path) ? std::string("~") : op.path);
  if (op.kind == K::kWrite || op.kind == K::kTruncate) text += " @" + std::to_string(op.offset);
  if (!op.bytes.empty()) text += " [" + op.bytes + "]";
  if (!op.target.empty()) text += " -> " + op.target;
  return text;
}

// Goes through the other overload, so expected and reported operations are formatted by the same
// code.
std::string Describe(const Op& op) {
  platform::FileOp f;
  f.kind = op.kind;
  f.path = op.path;
  f.offset = op.offset;
  f.bytes = op.bytes;
  f.target = op.target;
  return Describe(f);
}

class FileOpsReport : public krv::testkit::ScratchDirTest {
 protected:
  // The sink and the way of hiding files are process-wide and would carry over into the next test.
  void TearDown() override {
    platform::SetFileOpSink(nullptr);
    platform::SetHiddenFiles(platform::HiddenFiles::kUnnamed);
    krv::testkit::ScratchDirTest::TearDown();
  }
};

// The cases run in turn in one directory and each uses file names of its own: a name left by an
// earlier case would be reported as truncated where a create is expected.
TEST_F(FileOpsReport, EachCallReportsWhatItDid) {
  const auto hidden = [](platform::HiddenFiles way, const char* name) {
    // Set before CreateHidden, which is where the writer chooses between an unnamed file and a
    // pending name.
    platform::SetHiddenFiles(way);
    platform::TextWriter w;
    ASSERT_EQ(w.CreateHidden(name, platform::PendingName(name)), 0);
    w.WriteLine("h");
    ASSERT_EQ(w.CloseAs(name), 0);
  };
  const struct {
    const char* what;
    std::function<void()> call;
    std::vector<Op> expected;
  } cases[] = {
      {"a text file created, appended to and synced",
       [] {
         platform::TextWriter w;
         ASSERT_EQ(w.Create("t"), 0);
         // The line stays in the writer's buffer until Close, so it is expected as one write of
         // four bytes, "ab" with CR and LF. The append below therefore starts at offset 4.
         w.WriteLine("ab");
         w.Close();
         ASSERT_EQ(w.Append("t"), 0);
         w.Write("c");
         // Sync flushes the buffered "c" before it syncs, hence the write ahead of the fsync. The
         // Close after it has nothing left to write.
         w.Sync();
         w.Close();
         ASSERT_EQ(w.Create("t"), 0);  // emptied
         w.Close();
       },
       {{K::kCreate, "t"},
        {K::kWrite, "t", 0, "ab\r\n"},
        {K::kWrite, "t", 4, "c"},
        {K::kFsync, "t"},
        {K::kTruncate, "t", 0}}},
      {"a hidden text file under its pending name",
       [&] { hidden(platform::HiddenFiles::kPendingName, "p"); },
       {{K::kCreate, ".p"}, {K::kWrite, ".p", 0, "h\r\n"}, {K::kRename, ".p", 0, "", "p"}}},
      {"a hidden text file whose name is reserved where nothing renames exclusively",
       [&] { hidden(platform::HiddenFiles::kPendingNameReserved, "v"); },
       {{K::kCreate, ".v"},
        {K::kWrite, ".v", 0, "h\r\n"},
        {K::kCreate, "v"},
        {K::kRename, ".v", 0, "", "v"}}},
      {"a hidden text file unnamed until it is linked",
       [&] { hidden(platform::HiddenFiles::kUnnamed, "u"); },
       {{K::kCreate, "~"},
        {K::kWrite, "~", 0, "h\r\n"},
        {K::kLink, "~", 0, "", "u"},
        {K::kUnlink, "~"}}},
      {"a record file written past its end and synced",
       [] {
         platform::RecordFile r;
         ASSERT_EQ(r.Create("r"), 0);
         // Record writes are not buffered: each is reported at once, in the order of the calls and
         // not of the offsets. This one starts at 4 in an empty file, leaving a gap that the next
         // write fills only in part.
         r.WriteAt(4, "rec");
         r.WriteAt(0, "RE");
         r.Sync();
       },
       {{K::kCreate, "r"},
        {K::kWrite, "r", 4, "rec"},
        {K::kWrite, "r", 0, "RE"},
        {K::kFsync, "r"}}},
      {"whole files written, appended to and replaced",
       [] {
         ASSERT_EQ(platform::WriteWholeFile("w", "one"), 0);
         // The name exists by now, so a truncate to 0 takes the place of the create.
         ASSERT_EQ(platform::WriteWholeFile("w", "two"), 0);
         // Appended behind the three bytes of "two", so the expected offset is 3, although the
         // caller gives none.
         ASSERT_EQ(platform::AppendToFile("w", "+"), 0);
         ASSERT_EQ(platform::AppendToFile("n", "new"), 0);
         // The pending file is synced before the rename, so the name w never stands for contents
         // that are not yet durable.
         ASSERT_EQ(platform::ReplaceWholeFile("w", ".w", "three"), 0);
         // Expects one step more than the replacement above: an fsync of the directory ".", which
         // makes the rename itself durable.
         ASSERT_EQ(platform::ReplacePrivateFile("s", ".s", "key"), 0);
       },
       {{K::kCreate, "w"},
        {K::kWrite, "w", 0, "one"},
        {K::kTruncate, "w", 0},
        {K::kWrite, "w", 0, "two"},
        {K::kWrite, "w", 3, "+"},
        {K::kCreate, "n"},
        {K::kWrite, "n", 0, "new"},
        {K::kCreate, ".w"},
        {K::kWrite, ".w", 0, "three"},
        {K::kFsync, ".w"},
        {K::kRename, ".w", 0, "", "w"},
        {K::kCreate, ".s"},
        {K::kWrite, ".s", 0, "key"},
        {K::kFsync, ".s"},
        {K::kRename, ".s", 0, "", "s"},
        {K::kFsync, "."}}},
      {"copies, plain and hidden",
       [] {
         // Written by the test kit, so no operation on src is expected.
         WriteFile("src", "bytes");
         ASSERT_EQ(platform::CopyFile("src", "c"), 0);
         ASSERT_EQ(platform::CopyFile("src", "c"), 0);
         // The way is switched inside the case, so that one list covers a copy renamed from its
         // pending name and one linked from an unnamed file.
         platform::SetHiddenFiles(platform::HiddenFiles::kPendingName);
         ASSERT_EQ(platform::CopyFileHidden("src", "h", ".h"), 0);
         platform::SetHiddenFiles(platform::HiddenFiles::kUnnamed);
         ASSERT_EQ(platform::CopyFileHidden("src", "cu", ".cu"), 0);
       },
       {{K::kCreate, "c"},
        {K::kWrite, "c", 0, "bytes"},
        {K::kTruncate, "c", 0},
        {K::kWrite, "c", 0, "bytes"},
        {K::kCreate, ".h"},
        {K::kWrite, ".h", 0, "bytes"},
        {K::kRename, ".h", 0, "", "h"},
        {K::kCreate, "~"},
        {K::kWrite, "~", 0, "bytes"},
        {K::kLink, "~", 0, "", "cu"},
        {K::kUnlink, "~"}}},
      {"renames, a delete and the flushes",
       [] {
         WriteFile("a", "a");
         WriteFile("b", "b");
         // Replacing b is one rename; no unlink of the old b is expected.
         ASSERT_EQ(platform::RenameFile("a", "b"), 0);  // replacing
         ASSERT_EQ(platform::RenameNoReplace("b", "d"), 0);
         ASSERT_EQ(platform::DeleteFile("d"), 0);
         // Each flush is expected as one kSyncfs without a path, the only kind that ReportNow lets
         // through with an empty one.
         platform::FlushWrittenPlaces();
         platform::FlushToStableStorage();
       },
       {{K::kRename, "a", 0, "", "b"},
        {K::kRename, "b", 0, "", "d"},
        {K::kUnlink, "d"},
        {K::kSyncfs, ""},
        {K::kSyncfs, ""}}},
      {"lock files made",
       [] {
         platform::UniqueFd held;
         ASSERT_EQ(platform::LockExclusive("L", platform::LockWait::kFailAtOnce, held), 0);
         held = platform::UniqueFd();
         // L exists by now, so locking it again adds no second create to the list.
         ASSERT_EQ(platform::LockExclusive("L", platform::LockWait::kFailAtOnce, held), 0);
         ASSERT_EQ(platform::CreateLockFile("E"), 0);
       },
       {{K::kCreate, "L"}, {K::kCreate, "E"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> reported;
    // The sink holds a reference to `reported`, so it is taken out again before that vector goes
    // out of scope at the end of the pass.
    platform::SetFileOpSink(
        [&reported](const platform::FileOp& op) { reported.push_back(Describe(op)); });
    // A failed ASSERT inside a case returns from its lambda only; the sink is still removed and
    // the lists are still compared.
    c.call();
    platform::SetFileOpSink(nullptr);
    std::vector<std::string> expected;
    for (const Op& op : c.expected) expected.push_back(Describe(op));
    // Whole lists are compared, so a missing, extra or misplaced operation fails the case.
    EXPECT_EQ(reported, expected);
  }
  // Without a sink nothing is told, and a sink installed later is not told
  // of a file opened before it.
  std::vector<std::string> reported;
  platform::TextWriter early;
  ASSERT_EQ(early.Create("early"), 0);
  platform::SetFileOpSink(
      [&reported](const platform::FileOp& op) { reported.push_back(Describe(op)); });
  early.WriteLine("x");
  // The buffered line reaches the file here, with the sink installed. The list still stays empty,
  // because an operation without a path is dropped.
  early.Close();
  platform::SetFileOpSink(nullptr);
  // Comes after the sink is removed; with one installed, this delete would be reported as an
  // unlink.
  ASSERT_EQ(platform::DeleteFile("early"), 0);
  EXPECT_EQ(reported, std::vector<std::string>{});
}

}  // namespace
