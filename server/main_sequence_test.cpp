// The main sequence returns the code its run ends with, rather than ending
// the process, and leaves the failure report to the caller's end of the run.
#include "server/main_sequence.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/run_end.h"
#include "server/exit_codes.h"
#include "testkit/scratch.h"
#include "testkit/text.h"

namespace krv {

namespace {

using testkit::WriteFile;
using MainSequenceTest = testkit::ScratchDirTest;

TEST_F(MainSequenceTest, ReturnsTheCodeOfTheRun) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool stopMarker;
    int code;
    bool inputHandled;
  } cases[] = {
      {"normal run", {"-n"}, false, kExitNormal, true},
      {"stop marker", {"-N"}, true, kExitNotStarted, false},
      {"abnormal parameter", {"-N", "-x", "-L"}, false, kExitBadSetting, false},
      {"display mode", {"-N", "-l", "-x"}, true, kExitNormal, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::KrvSv config;
    config.spoolDir = "spool\\";
    config.outputDir = "out\\";
    config.maxErrors = "5";
    config.defaultInvoice = "NO";
    config.holdDir = "hold\\";
    config.replies = {};
    config.password = "";
    WriteFile("KRV.SV", config.Text());
    WriteFile("USER.SV", "");
    WriteFile("vac.in", "");
    std::filesystem::remove("STOP.SV");
    if (c.stopMarker) WriteFile("STOP.SV", "");

    RunContext ctx;
    const int code = MainSequence(ctx, c.args);
    // The server's handler knows `ctx`, which this test outlives.
    platform::InstallExitHandler(ctx.previousExitHandler);

    EXPECT_EQ(code, c.code);
    EXPECT_EQ(std::filesystem::exists("vac.in"), !c.inputHandled);
    // The report is the exit handler's, when the caller ends the run.
    EXPECT_FALSE(std::filesystem::exists("SYSOP.000"));
  }
}

// The station lock that cannot be taken ends the run, saying so.
TEST_F(MainSequenceTest, StationLockFailureNamesItsCause) {
  std::filesystem::create_symlink("missing/KRV.LCK", "KRV.LCK");
  RunContext ctx;
  EXPECT_EXIT(MainSequence(ctx, {"-N"}), ::testing::ExitedWithCode(ENOENT),
              "krv-server: cannot lock the station: KRV\\.LCK: No such file or directory");
}

}  // namespace

}  // namespace krv
