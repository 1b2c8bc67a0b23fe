// Tests of the server's display mode on temporary directories.
#include "server/user_listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/console.h"
#include "support/fixed_names.h"
#include "testkit/scratch.h"
#include "testkit/text.h"

namespace krv {

namespace {

// Compares the complete console text of the display mode for a full, an empty, a missing and a
// damaged register. A test writes the register bytes, then ShowOutput points descriptor 1 at
// show.out, runs the display and returns what the file caught. Where the display ends the process,
// the call runs in a child process and the test reads show.out itself afterwards.
class UserListingTest : public testkit::ScratchDirTest {
 protected:
  static void WriteRegister(const std::string& bytes) { testkit::WriteFile(kRegisterName, bytes); }

  // What ShowUserRegister prints (standard output caught in a file).
  static std::string ShowOutput() {
    // Keeps the real standard output open under another number, so that it can be put back.
    const int saved = dup(1);
    const int fd = open("show.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    close(fd);
    ShowUserRegister();
    // Must come before descriptor 1 is restored, or text still held by the console would miss the
    // file.
    platform::ConsoleFlush();
    dup2(saved, 1);
    close(saved);
    return testkit::ReadFile("show.out");
  }
};

TEST_F(UserListingTest, DisplayShowsEveryRecordWithAttributeLetters) {
  WriteRegister(testkit::RegisterRecord("JA1ABC", 3, 12, "950101", "950307", 0) +
                testkit::RegisterRecord("K1X", 32767, 2, "9501", "950307", 1) +
                testkit::RegisterRecord("JA2XYZ", -12345, 0, "950101", "950101", 2) +
                testkit::RegisterRecord("JA3ZZZ", 7, 0, "950101", "950101", 3) +
                testkit::RegisterRecord("JA4QQQ", 0, 0, "950101", "950101", 0xFD));
  EXPECT_EQ(ShowOutput(),
            "*** KRV-Server Display mode ***\n"
            "  Callsign___First____Last___Mail_Server__Total___Attr_\n"
            "    JA1ABC  950101  950307      3     12     15   E\n"
            "       K1X  9501  950307  32767      2  32767   I\n"
            "    JA2XYZ  950101  950101  12345      0  12345   EX\n"
            "    JA3ZZZ  950101  950101      7      0      7   IX\n"
            "    JA4QQQ  950101  950101      0      0      0   I\n"
            "  -----------------------------------------------------\n");
}

TEST_F(UserListingTest, DisplayOfEmptyRegisterShowsHeadingAndClosingLine) {
  WriteRegister("");
  EXPECT_EQ(ShowOutput(),
            "*** KRV-Server Display mode ***\n"
            "  Callsign___First____Last___Mail_Server__Total___Attr_\n"
            "  -----------------------------------------------------\n");
}

TEST_F(UserListingTest, DisplayWithoutRegisterEndsTheRunWithZero) {
  // The child leaves from inside ShowUserRegister, so the lines of ShowOutput after that call do
  // not run; show.out stays in the directory for the next check.
  EXPECT_EXIT(ShowOutput(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(testkit::ReadFile("show.out"),
            "*** KRV-Server Display mode ***\nNo file : USER.SV...\n");
}

TEST_F(UserListingTest, DisplayOfIncompleteRegisterFailsBeforeItsClosingLine) {
  // One byte after a whole record makes a partial second record. The first is still displayed
  // before the run ends with EIO.
  WriteRegister(testkit::RegisterRecord("JA1ABC", 1, 0, "950101", "950101", 0) + "X");
  EXPECT_EXIT(ShowOutput(), ::testing::ExitedWithCode(EIO), "");
  EXPECT_EQ(testkit::ReadFile("show.out"),
            "*** KRV-Server Display mode ***\n"
            "  Callsign___First____Last___Mail_Server__Total___Attr_\n"
            "    JA1ABC  950101  950101      1      0      1   E\n");
}

}  // namespace

}  // namespace krv
