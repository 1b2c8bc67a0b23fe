// Tests of what the run keeps of the station's files.
#include "server/kept_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "testkit/reply_fixture.h"
#include "testkit/scratch.h"

namespace krv {

namespace {

using testkit::ReplyFixture;
using testkit::WriteFile;

namespace fs = std::filesystem;

using KeptFilesTest = ReplyFixture;

// A file the run makes or deletes in the station folder (a name without a
// folder) or in the real folder of a kept template drops the kept templates;
// one elsewhere keeps them.
TEST_F(KeptFilesTest, RunsOwnChangesDropTheTemplatesTheyMayChange) {
  std::shared_ptr<const TemplateLines> lines;
  WriteFile("LIST.SV", "list\r\n");
  fs::create_directory("area");
  WriteFile("area/t.txt", "linked\r\n");
  fs::create_symlink("area/t.txt", "INFO.SV");
  const auto keep = [&] {
    ASSERT_EQ(KeptTemplate(ctx_.files, "LIST.SV", lines), 0);
    ASSERT_EQ(KeptTemplate(ctx_.files, "INFO.SV", lines), 0);
  };
  keep();
  NoteRunChange(ctx_.files, "out/server.001", RunChange::kMade);
  NoteRunChange(ctx_.files, "hold\\JA1ABC.001", RunChange::kDeleted);
  EXPECT_EQ(ctx_.files.keptTemplates.size(), 2u);
  NoteRunChange(ctx_.files, "JA1ABC.001", RunChange::kMade);
  EXPECT_TRUE(ctx_.files.keptTemplates.empty());
  keep();
  NoteRunChange(ctx_.files, "area\\other.txt", RunChange::kDeleted);
  EXPECT_TRUE(ctx_.files.keptTemplates.empty());
}

}  // namespace

}  // namespace krv
