// Tests of the folder-relative opener: what another user can plant at a
// name is refused, never followed or waited on.
#include "platform/folder_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "testkit/scratch.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes unchanged; a file that cannot be opened reads as "".
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Plants one entry for each kind of refusal in a single folder, then reads them all under one
// rule, so each errno can be traced to its own check.
TEST(FolderFiles, ReadRefusesWhatAnotherUserCanPlant) {
  krv::testkit::ScratchDir dir;
  const std::string secret = dir.Write("secret", "root only\n", 0600);
  dir.Write("good", "hello\n");
  // 100 bytes against the rule's bound of 64.
  dir.Write("big", std::string(100, 'x'));
  dir.Write("linked", "two names\n");
  // Both names now have a link count of 2, so reading "linked" fails although it was there first.
  ASSERT_EQ(::link((dir / "linked").c_str(), (dir / "linked2").c_str()), 0);
  fs::create_symlink(secret, dir / "symlink");
  // The fifo has no writer; an open without O_NONBLOCK would hang the test here.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  dir.Write("foreign", "someone else's\n");
  ASSERT_EQ(::chown((dir / "foreign").c_str(), 54321, 54321), 0) << "the tests run as root";

  platform::UniqueFd folder;
  ASSERT_EQ(platform::OpenFolder(dir.path(), folder), 0);
  const platform::FileRule rule{{::geteuid()}, 64};
  struct Case {
    const char* name;
    int err;
  };
  for (const Case& c :
       {Case{"good", 0}, Case{"missing", ENOENT}, Case{"symlink", ELOOP}, Case{"fifo", EINVAL},
        Case{"folder", EINVAL}, Case{"linked", EMLINK}, Case{"big", EFBIG}, Case{"foreign", EPERM},
        Case{"../secret", EPERM}, Case{"..", EPERM}}) {
    // Starts non-empty to show that each refusal clears it, even one for a bad name, which comes
    // before any open.
    std::string bytes = "stale";
    platform::FileIdentity id;
    EXPECT_EQ(platform::ReadFileAt(folder.Get(), c.name, rule, bytes, &id), c.err) << c.name;
    if (c.err == 0) {
      EXPECT_EQ(bytes, "hello\n");
      EXPECT_EQ(id.size, 6u);
      platform::FileIdentity now;
      ASSERT_EQ(platform::IdentityAt(folder.Get(), c.name, now), 0);
      // Compares the size counted while reading with the one from fstatat, along with device,
      // inode, owner and mode.
      EXPECT_EQ(now, id);
    } else {
      EXPECT_EQ(bytes, "") << c.name;
    }
  }
  // Any owner when the rule names none.
  std::string bytes;
  // An empty owner list skips the owner check; the other checks still apply, and the 15 bytes fit
  // in 64.
  EXPECT_EQ(platform::ReadFileAt(folder.Get(), "foreign", {{}, 64}, bytes), 0);
}

TEST(FolderFiles, FolderBeneathFollowsNoLinkAndStaysBeneath) {
  krv::testkit::ScratchDir dir;
  fs::create_directories(dir / "station/out/deep");
  fs::create_directories(dir / "elsewhere");
  // The link leads out of "station", so following it would leave the base folder.
  fs::create_directory_symlink(dir / "elsewhere", dir / "station/link");
  dir.Write("station/file", "x");
  platform::UniqueFd station;
  ASSERT_EQ(platform::OpenFolder(dir / "station", station), 0);
  struct Case {
    const char* path;
    int err;
  };
  // "out/../link" opens "out" and is then refused at "..", before the link is reached. "file"
  // keeps the ENOTDIR of the open, since the look at the entry finds no link.
  for (const Case& c :
       {Case{"out", 0}, Case{"out/", 0}, Case{"./out//deep", 0}, Case{"out\\deep\\", 0},
        Case{"", 0}, Case{"link", ELOOP}, Case{"link/", ELOOP}, Case{"out/../link", EPERM},
        Case{"/tmp", EPERM}, Case{"file", ENOTDIR}, Case{"missing", ENOENT}}) {
    platform::UniqueFd out;
    EXPECT_EQ(platform::OpenFolderBeneath(station.Get(), c.path, out), c.err) << c.path;
    // `out` starts closed in each round and must stay so after a refusal.
    EXPECT_EQ(out.IsOpen(), c.err == 0) << c.path;
  }
  platform::UniqueFd linked;
  // OpenFolder refuses a link as the last part as well, though it follows those on the way.
  EXPECT_EQ(platform::OpenFolder(dir / "station/link", linked), ELOOP);
}

TEST(FolderFiles, CreateNeverWritesThroughALinkAndKeepsItsMode) {
  krv::testkit::ScratchDir dir;
  const std::string target = dir.Write("target", "keep\n");
  fs::create_symlink(target, dir / "link");
  platform::UniqueFd folder;
  ASSERT_EQ(platform::OpenFolder(dir.path(), folder), 0);
  // The exclusive create fails on the link itself, without looking at its target.
  EXPECT_EQ(platform::CreateFileAt(folder.Get(), "link", 0660, "evil"), EEXIST);
  EXPECT_EQ(Slurp(target), "keep\n");
  EXPECT_EQ(platform::CreateFileAt(folder.Get(), "target", 0660, "evil"), EEXIST);
  EXPECT_EQ(platform::CreateFileAt(folder.Get(), "../x", 0660, "evil"), EPERM);

  // This umask would leave 0600 of the 0660 asked for, so the mode check below passes only through
  // the fchmod. It is set for the whole process and must be put back.
  const mode_t old = ::umask(077);
  EXPECT_EQ(platform::CreateFileAt(folder.Get(), "new", 0660, "fresh\n"), 0);
  ::umask(old);
  struct stat st;
  ASSERT_EQ(::stat((dir / "new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  EXPECT_EQ(Slurp(dir / "new"), "fresh\n");

  // Rename and unlink act on the entry, never on what a link names.
  EXPECT_EQ(platform::UnlinkAt(folder.Get(), "link"), 0);
  EXPECT_EQ(Slurp(target), "keep\n");
  EXPECT_EQ(platform::RenameAt(folder.Get(), "new", "renamed"), 0);
  // Refused by the check of the new name before any rename, so "renamed" is still in the listing
  // below.
  EXPECT_EQ(platform::RenameAt(folder.Get(), "renamed", "../out"), EPERM);
  EXPECT_EQ(platform::UnlinkAt(folder.Get(), "missing"), ENOENT);
  std::vector<std::string> names = platform::NamesInFolder(folder.Get());
  // The listing has no set order, so it is sorted before comparing.
  std::sort(names.begin(), names.end());
  // The refused creates left nothing behind, and the link is gone while its target stays.
  EXPECT_EQ(names, (std::vector<std::string>{"renamed", "target"}));
  // Starts at 1 because root's id is 0: a call that set nothing would not pass by chance.
  uid_t owner = 1;
  ASSERT_EQ(platform::OwnerOf(folder.Get(), owner), 0);
  EXPECT_EQ(owner, platform::ProcessUser());
}

}  // namespace
