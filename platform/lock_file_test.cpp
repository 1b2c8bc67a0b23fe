// Tests of the held (flock) locks.
#include "platform/lock_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/folder_files.h"
#include "testkit/scratch.h"

namespace {

using krv::testkit::Exists;
using krv::testkit::ScratchDir;

TEST(LockExclusive, CreatesTheFileAndExcludesEveryOtherHolder) {
  const ScratchDir dir;
  const std::string name = dir / "KRV.LCK";
  platform::UniqueFd first;
  ASSERT_EQ(platform::LockExclusive(name, platform::LockWait::kFailAtOnce, first), 0);
  EXPECT_TRUE(first.IsOpen());
  EXPECT_TRUE(Exists(name));
  // Another open of the same file, also in this process, finds it held.
  platform::UniqueFd second;
  EXPECT_EQ(platform::LockExclusive(name, platform::LockWait::kFailAtOnce, second), EWOULDBLOCK);
  EXPECT_FALSE(second.IsOpen());
  ASSERT_EQ(first.Close(), 0);
  EXPECT_EQ(platform::LockExclusive(name, platform::LockWait::kUntilFree, second), 0);
  EXPECT_TRUE(Exists(name));  // the file stays; only the lock counts
  // Made for its owner alone: no other user can open it and take the lock.
  struct stat st;
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(platform::OthersMayOpen(name));
  for (const mode_t mode : {0640, 0620, 0604, 0602}) {
    chmod(name.c_str(), mode);
    EXPECT_TRUE(platform::OthersMayOpen(name)) << mode;
  }
  chmod(name.c_str(), 0711);
  EXPECT_FALSE(platform::OthersMayOpen(name));
  EXPECT_FALSE(platform::OthersMayOpen(dir / "missing.lck"));

  // A lock file that is not writable still locks, and a missing directory
  // is the open's failure.
  dir.Write("ro.lck", "", 0444);
  platform::UniqueFd ro;
  EXPECT_EQ(platform::LockExclusive(dir / "ro.lck", platform::LockWait::kFailAtOnce, ro), 0);
  platform::UniqueFd none;
  EXPECT_EQ(platform::LockExclusive(dir / "no/KRV.LCK", platform::LockWait::kFailAtOnce, none),
            ENOENT);
}

// The line of an owned lock names its process; a later process removes the
// lock only once that one has ended, and only its own program's.
// Every name in `dir`, hidden ones included.
std::vector<std::string> AllNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(OwnedLockFile, NamesItsOwnerAndIsRemovedOnlyOnceThatHasEnded) {
  const ScratchDir dir;
  const std::string name = dir / "mail.lck";
  ASSERT_EQ(platform::CreateOwnedLockFile(name, "krv-fbb"), 0);
  EXPECT_EQ(platform::CreateOwnedLockFile(name, "krv-fbb"), EEXIST);
  const std::string line = krv::testkit::ReadFile(name);
  const std::string pid = std::to_string(getpid());
  ASSERT_EQ(line.rfind("krv-fbb " + pid + " ", 0), 0u) << line;
  EXPECT_FALSE(platform::RemoveLockOfEndedOwner(name, "krv-fbb"));  // this process runs
  EXPECT_FALSE(platform::RemoveLockOfEndedOwner(name, "other"));
  EXPECT_TRUE(Exists(name));
  EXPECT_EQ(AllNames(dir.path()), std::vector<std::string>{"mail.lck"});  // nothing else was made

  // A process that has ended: one that ran and was waited for, this
  // process's id at another start time (the id given anew), another boot.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  waitpid(child, nullptr, 0);
  std::string start, boot;
  {
    std::istringstream words(line);
    std::string program, id;
    words >> program >> id >> start >> boot;
  }
  const struct {
    std::string line;
    bool removed;
  } cases[] = {
      {"krv-fbb " + std::to_string(child) + " " + start + " " + boot + "\n", true},
      {"krv-fbb " + pid + " 1" + start + " " + boot + "\n", true},
      {"krv-fbb " + pid + " " + start + " 00000000-0000-0000-0000-000000000000\n", true},
      {"krv-fbb " + pid + " " + start + " " + boot + "\n", false},
      {"other " + std::to_string(child) + " " + start + " " + boot + "\n", false},
      {"", false},  // not made by us: another program's lock
      {"krv-fbb\n", false},
  };
  for (const auto& c : cases) {
    dir.Write("mail.lck", c.line);
    EXPECT_EQ(platform::RemoveLockOfEndedOwner(name, "krv-fbb"), c.removed) << c.line;
    EXPECT_EQ(Exists(name), !c.removed) << c.line;
    EXPECT_EQ(AllNames(dir.path()).size(), c.removed ? 0u : 1u) << c.line;
  }
}

}  // namespace

// What a kill left beside a lock while it was being removed goes once its
// process has ended; a live process's aside and other names stay.
TEST(OwnedLock, AsidesOfEndedRemoversGo) {
  krv::testkit::ScratchDir dir;
  const std::string lock = dir / "ja1srv.lck";
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  const std::string ended = lock + "." + std::to_string(child) + "-1.ended";
  const std::string live = lock + "." + platform::ProcessToken() + ".ended";
  for (const std::string& name : {ended, live, lock + ".x.ended", dir / "other.lck.1-1.ended"}) {
    dir.Write(name.substr(dir.path().size() + 1), "");
  }
  EXPECT_TRUE(platform::TokenHasEnded(std::to_string(child) + "-1"));
  EXPECT_FALSE(platform::TokenHasEnded(platform::ProcessToken()));
  EXPECT_FALSE(platform::TokenHasEnded("x"));
  EXPECT_EQ(platform::RemoveEndedAsides(lock), 1);
  EXPECT_FALSE(Exists(ended));
  EXPECT_TRUE(Exists(live));
  EXPECT_TRUE(Exists(lock + ".x.ended"));
  EXPECT_TRUE(Exists(dir / "other.lck.1-1.ended"));
}

// The station lock taken by a program of another user: a link, a fifo or a
// folder planted at its name is refused at once, never followed or waited on.
TEST(HeldLock, InAFolderOfAnotherUserNothingPlantedIsFollowed) {
  krv::testkit::ScratchDir dir;
  const std::string outside = dir.Write("outside", "x");
  std::filesystem::create_directory(dir / "station");
  platform::UniqueFd station;
  ASSERT_EQ(platform::OpenFolder(dir / "station", station), 0);
  platform::UniqueFd held;
  EXPECT_EQ(platform::LockExclusiveAt(station.Get(), "KRV.LCK", false,
                                      platform::LockWait::kFailAtOnce, held),
            ENOENT);
  std::filesystem::create_symlink(dir / "dangling", dir / "station/KRV.LCK");
  EXPECT_EQ(platform::LockExclusiveAt(station.Get(), "KRV.LCK", true,
                                      platform::LockWait::kFailAtOnce, held),
            ELOOP);
  EXPECT_FALSE(Exists(dir / "dangling"));
  std::filesystem::remove(dir / "station/KRV.LCK");
  ASSERT_EQ(::mkfifo((dir / "station/KRV.LCK").c_str(), 0600), 0);
  EXPECT_EQ(platform::LockExclusiveAt(station.Get(), "KRV.LCK", false,
                                      platform::LockWait::kUntilFree, held),
            EINVAL);
  std::filesystem::remove(dir / "station/KRV.LCK");
  ASSERT_EQ(::link(outside.c_str(), (dir / "station/KRV.LCK").c_str()), 0);
  EXPECT_EQ(platform::LockExclusiveAt(station.Get(), "KRV.LCK", false,
                                      platform::LockWait::kFailAtOnce, held),
            EMLINK);
  std::filesystem::remove(dir / "station/KRV.LCK");
  ASSERT_EQ(platform::LockExclusiveAt(station.Get(), "KRV.LCK", true,
                                      platform::LockWait::kFailAtOnce, held),
            0);
  platform::UniqueFd second;
  EXPECT_EQ(platform::LockExclusiveAt(station.Get(), "KRV.LCK", false,
                                      platform::LockWait::kFailAtOnce, second),
            EWOULDBLOCK);
}
