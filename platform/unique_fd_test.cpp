// Tests of the descriptor owner: one close per descriptor, whoever owns it.
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

bool DescriptorIsOpen(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

TEST(UniqueFd, ClosesOnceWhicheverOwnerEnds) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int reader = fds[0];
  {
    platform::UniqueFd first(reader);
    platform::UniqueFd second(std::move(first));
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(second.Get(), reader);
    platform::UniqueFd third;
    third = std::move(second);
    EXPECT_TRUE(DescriptorIsOpen(reader));
    // Assigning over an owned descriptor closes the one it held.
    third = platform::UniqueFd(fds[1]);
    EXPECT_FALSE(DescriptorIsOpen(reader));
  }
  EXPECT_FALSE(DescriptorIsOpen(fds[1]));
}

TEST(UniqueFd, CloseReportsTheErrorAndEndingKeepsErrno) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  platform::UniqueFd owner(fds[0]);
  ::close(fds[0]);  // gone behind the owner's back
  EXPECT_EQ(owner.Close(), EBADF);
  EXPECT_FALSE(owner.IsOpen());
  EXPECT_EQ(owner.Close(), 0);  // nothing left to close

  {
    platform::UniqueFd other(fds[1]);
    ::close(fds[1]);
    errno = ERANGE;
  }  // the failing close at the end leaves errno alone
  EXPECT_EQ(errno, ERANGE);
}

}  // namespace
