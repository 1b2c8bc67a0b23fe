// Tests of the power-cut simulator: the states it makes are the ones a
// file system may leave, and only those.
#include "testkit/power_cut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "platform/durable_ops.h"
#include "platform/file_ops_report.h"
#include "platform/text_writer.h"
#include "testkit/scratch.h"

namespace krv {

namespace {

using testkit::FileTree;
using testkit::PowerCutRecorder;

// What `name` holds in each state ("-" when missing), as a set.
std::set<std::string> Seen(const std::vector<FileTree>& states, const std::string& name) {
  std::set<std::string> seen;
  for (const FileTree& s : states) {
    const auto found = s.files.find(name);
    seen.insert(found == s.files.end() ? "-" : found->second);
  }
  return seen;
}

// The fixture runs each test with a scratch directory as its current directory, so the relative
// names below land there.
class PowerCut : public testkit::ScratchDirTest {};

TEST_F(PowerCut, StatesKeepEachFilesOrderAndWhatASyncMadeDurable) {
  struct Case {
    const char* what;
    std::function<void(PowerCutRecorder&)> run;
    const char* name;
    std::set<std::string> expected;
  };
  const Case cases[] = {
      {"a rename may reach the disk before the data of the file it names",
       [](PowerCutRecorder& rec) {
         // The states without the rename give "-", and the rename without the write gives "". No
         // half-written "da" is expected: a torn write is the last one before the crash, and at
         // that point f has no name yet.
         rec.Write(".p", "data");
         ASSERT_EQ(platform::RenameIfAbsent(".p", "f"), 0);
       },
       "f",
       {"-", "", "data"}},
      {"a sync between them keeps the renamed file whole",
       [](PowerCutRecorder& rec) {
         rec.Write(".p", "data");
         // Once the sync covers the name and the data of .p, the rename is the only operation
         // still in doubt, so "" drops out of the expected set.
         ASSERT_EQ(platform::SyncPlaces({"."}), 0);
         ASSERT_EQ(platform::RenameIfAbsent(".p", "f"), 0);
       },
       "f",
       {"-", "data"}},
      {"a file's later write never without its earlier one",
       [](PowerCutRecorder& rec) {
         rec.Write("f", "AAAA");
         // Each write may be torn at its half: "AA" comes from the first, "AAAABB" from the
         // second. "BBBB" alone would mean that the order was broken.
         rec.Append("f", "BBBB");
       },
       "f",
       {"-", "", "AA", "AAAA", "AAAABB", "AAAABBBB"}},
      {"the appended record that was synced stays",
       [](PowerCutRecorder&) {
         ASSERT_EQ(platform::AppendAndSync("j", "one"), 0);
         // From here on "one" is durable, so tearing this append gives "onet". The shorter
         // contents come from crashes before the first sync was done.
         ASSERT_EQ(platform::AppendAndSync("j", "two"), 0);
       },
       "j",
       {"-", "", "o", "one", "onet", "onetwo"}},
      {"an unnamed file shows only under its name, maybe without its data",
       [](PowerCutRecorder&) {
         platform::TextWriter w;
         ASSERT_EQ(w.CreateHidden("f", ".f"), 0);
         w.WriteLine("data");
         ASSERT_EQ(w.CloseAs("f"), 0);
       },
       "f",
       {"-", "", "data\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The order of these three matters: the recorder takes the current directory as its start, so
    // the change of directory comes first, and destruction in reverse leaves the directory before
    // it is removed.
    const testkit::ScratchDir dir;
    const testkit::ScopedCwd cwd(dir.path());
    PowerCutRecorder rec;
    c.run(rec);
    rec.Stop();
    const std::vector<FileTree> states = testkit::PowerCutStates(rec.start(), rec.ops());
    // Comparing whole sets fails both on a state that is missing and on one that the model does
    // not allow.
    EXPECT_EQ(Seen(states, c.name), c.expected);
    for (const FileTree& state : states) {
      for (const auto& file : state.files) EXPECT_FALSE(platform::IsUnnamedFileName(file.first));
    }
    // The whole run is one of them.
    EXPECT_NE(std::find(states.begin(), states.end(), testkit::ReadTree(".")), states.end());
  }
}

TEST_F(PowerCut, StatesAreMadeAsTrees) {
  testkit::MakeDir("sub");
  testkit::WriteFile("sub/a", "x");
  // The tree is read before "copy" exists, so the copy is not part of what it is compared with.
  const FileTree tree = testkit::ReadTree(".");
  testkit::WriteTree(tree, "copy");
  EXPECT_EQ(testkit::ReadTree("copy"), tree);
  EXPECT_EQ(tree.files.at("sub/a"), "x");
}

}  // namespace

}  // namespace krv
