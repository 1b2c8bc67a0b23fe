// The kit's program runs: a program that does not end fails the test that
// ran it instead of holding the suite.
#include "testkit/run.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>

namespace krv {

namespace {

TEST(RunTest, HungProgramIsKilledAndFailsTheTest) {
  testkit::RunOptions options;
  options.timeoutMs = 200;
  const auto start = std::chrono::steady_clock::now();
  testkit::RunResult r;
  EXPECT_NONFATAL_FAILURE(
      r = testkit::Run("/bin/sh", {"-c", "echo started; exec sleep 30"}, options),
      "was still running after 200 ms and was killed");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(r.exitCode, 128 + 9);
  EXPECT_EQ(r.out, "started\n");
}

TEST(RunTest, InputOutputAndExitCode) {
  testkit::RunOptions options;
  options.input = "in\n";
  options.env["KIT_VALUE"] = "v";
  const testkit::RunResult r =
      testkit::Run("/bin/sh", {"-c", "cat; echo $KIT_VALUE >&2; exit 3"}, options);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, "in\n");
  EXPECT_EQ(r.err, "v\n");
}

}  // namespace

}  // namespace krv
