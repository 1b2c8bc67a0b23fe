/*
 * Exercises the reading, replacing and creating of private files against real files, links and
 * folders. Contents and modes are set up through the test kit or the system, then checked through
 * ReadPrivateFile or the kit's own reader. The cases that check the mode 0600 clear the umask
 * around the call, since it holds for the whole process and must be put back before an assertion
 * can leave the test.
 */
#include "platform/private_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "testkit/scratch.h"

namespace {

class PrivateFileTest : public krv::testkit::ScratchDirTest {};

TEST_F(PrivateFileTest, ReplacesWithTheOwnersModeWhateverTheOldOneAndTheUmask) {
  krv::testkit::WriteFile("s", "old");
  ASSERT_EQ(::chmod("s", 0644), 0);
  krv::testkit::WriteFile(".s.new", "left by a crash");
  // A umask of 0 takes no bits away, so the 0600 found below comes from the call itself.
  const mode_t old = ::umask(0);
  const int err = platform::ReplacePrivateFile("s", ".s.new", "new\n");
  ::umask(old);
  ASSERT_EQ(err, 0);
  const platform::PrivateFileRead read = platform::ReadPrivateFile("s", 100);
  EXPECT_EQ(read.err, 0);
  EXPECT_EQ(read.kind, platform::PrivateFileKind::kFile);
  EXPECT_EQ(read.permissions, 0600u);
  EXPECT_EQ(read.bytes, "new\n");
  EXPECT_FALSE(krv::testkit::Exists(".s.new"));
}

// A new private file is made only where nothing stands: neither a file
// nor a link (which could point at one) is replaced or followed.
TEST_F(PrivateFileTest, CreatesANewFileOnlyWhereNothingStands) {
  const mode_t old = ::umask(0);
  EXPECT_EQ(platform::CreatePrivateFile("n", "image"), 0);
  ::umask(old);
  const platform::PrivateFileRead read = platform::ReadPrivateFile("n", 100);
  EXPECT_EQ(read.permissions, 0600u);
  EXPECT_EQ(read.bytes, "image");
  EXPECT_EQ(platform::CreatePrivateFile("n", "other"), EEXIST);
  EXPECT_EQ(platform::ReadPrivateFile("n", 100).bytes, "image");
  std::filesystem::create_symlink("target", "l");
  // The link dangles: an open that followed it would have made "target".
  EXPECT_EQ(platform::CreatePrivateFile("l", "other"), EEXIST);
  EXPECT_FALSE(krv::testkit::Exists("target"));
}

TEST_F(PrivateFileTest, TellsTheKindWithoutFollowingALink) {
  krv::testkit::WriteFile("f", "0123456789");
  std::filesystem::create_symlink("f", "link");
  std::filesystem::create_directory("d");
  EXPECT_EQ(platform::ReadPrivateFile("missing", 100).kind, platform::PrivateFileKind::kMissing);
  EXPECT_EQ(platform::ReadPrivateFile("missing", 100).err, 0);
  EXPECT_EQ(platform::ReadPrivateFile("link", 100).kind, platform::PrivateFileKind::kLink);
  // A link is reported without the bytes of the file it points to.
  EXPECT_EQ(platform::ReadPrivateFile("link", 100).bytes, "");
  EXPECT_EQ(platform::ReadPrivateFile("d", 100).kind, platform::PrivateFileKind::kOther);
  // The two sides of the limit for a file of ten bytes: 9 is too small, 10 just fits.
  EXPECT_EQ(platform::ReadPrivateFile("f", 9).err, EFBIG);
  EXPECT_EQ(platform::ReadPrivateFile("f", 10).bytes, "0123456789");
}

TEST_F(PrivateFileTest, AFailedReplacementLeavesTheOldFile) {
  krv::testkit::WriteFile("s", "old");
  // The pending file cannot be made in a missing folder.
  EXPECT_NE(platform::ReplacePrivateFile("s", "nowhere/.s.new", "new"), 0);
  // The pending file failed before any rename, so "s" was never touched.
  EXPECT_EQ(krv::testkit::ReadFile("s"), "old");
}

}  // namespace
