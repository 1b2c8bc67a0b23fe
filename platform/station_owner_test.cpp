// Who may plant a link in a station folder, and the switch itself. The
// switch changes the process for good, so it runs in a child of its own.
#include "platform/station_owner.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "testkit/scratch.h"

namespace {

using krv::testkit::ScratchDir;

int InChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) std::_Exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

constexpr uid_t kOther = 4999;  // an owner other than root and this test

TEST(StationOwner, LinksMayBePlantedWhereAWriterHasFewerRights) {
  struct Case {
    mode_t mode;
    bool otherOwner;  // root only: the folder given to kOther
    bool planted;
  };
  const Case cases[] = {
      {0700, false, false},
      {0750, false, false},
      {0770, false, ::geteuid() == 0},
      {0707, false, ::geteuid() == 0},
      {0700, true, true},
  };
  for (const Case& c : cases) {
    if (c.otherOwner && ::geteuid() != 0) continue;
    SCOPED_TRACE(testing::Message() << std::oct << c.mode << " other owner " << c.otherOwner);
    ScratchDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), c.mode), 0);
    if (c.otherOwner) {
      ASSERT_EQ(::chown(dir.path().c_str(), kOther, kOther), 0);
    }
    EXPECT_EQ(platform::OthersMayPlantLinks(dir.path()), c.planted);
  }
  EXPECT_TRUE(platform::OthersMayPlantLinks("/nonexistent/station"));
}

TEST(StationOwner, RootBecomesTheOwnerForGoodAndOnlyInAnothersFolder) {
  ScratchDir own;
  // A folder of the test's own user changes nothing, whoever runs it.
  EXPECT_EQ(InChild([&] {
              const platform::StationOwner owner = platform::BecomeStationOwner(own.path());
              return owner.outcome == platform::StationOwner::Outcome::kUnchanged ? 0 : 1;
            }),
            0);
  if (::geteuid() != 0) GTEST_SKIP() << "only root can switch";
  ScratchDir other;
  ASSERT_EQ(::chown(other.path().c_str(), kOther, kOther + 1), 0);
  EXPECT_EQ(InChild([&] {
              const platform::StationOwner owner = platform::BecomeStationOwner(other.path());
              if (owner.outcome != platform::StationOwner::Outcome::kBecame) return 1;
              if (::getuid() != kOther || ::geteuid() != kOther) return 2;
              if (::getgid() != kOther + 1 || ::getegid() != kOther + 1) return 3;
              gid_t groups[4];
              if (::getgroups(4, groups) != 1 || groups[0] != kOther + 1) return 4;
              if (::setuid(0) == 0) return 5;
              return 0;
            }),
            0);
  // Capabilities kept across the change of ids are rights of root's still.
  EXPECT_EQ(InChild([&] {
              if (::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0) return 9;
              const platform::StationOwner owner = platform::BecomeStationOwner(other.path());
              return owner.outcome == platform::StationOwner::Outcome::kRefused &&
                             owner.step == "check of the capabilities"
                         ? 0
                         : 1;
            }),
            0);
}

}  // namespace
