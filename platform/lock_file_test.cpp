// Tests of the held (flock) locks.
#include "platform/lock_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "testkit/scratch.h"

namespace {

using testkit::Exists;
using testkit::ScratchDir;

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

}  // namespace
