// The log's start line and the failure report written at an abnormal end.
#include "server/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/run_end.h"
#include "server/run_journal.h"
#include "testkit/scratch.h"

namespace krv {

namespace {

using testkit::ReadFile;
using testkit::ScratchDirTest;
using testkit::WriteFile;

TEST(LogStartLineTest, FixedWidthFields) {
  struct Case {
    platform::LocalTime time;
    const char* line;
  };
  const Case cases[] = {
      {{2000, 1, 1, 0, 0, 0}, "KRV-Server running at 2000/01/01 00:00:00:"},
      {{1995, 3, 7, 9, 5, 3}, "KRV-Server running at 1995/03/07 09:05:03:"},
      {{2026, 12, 31, 23, 59, 59}, "KRV-Server running at 2026/12/31 23:59:59:"},
  };
  for (const Case& c : cases) EXPECT_EQ(LogStartLine(c.time), c.line);
}

using ExitHandlerTest = ScratchDirTest;

// Ends a run of `ctx` with `code`, the console on standard error for the
// death test to see.
[[noreturn]] void EndWith(RunContext& ctx, int code) {
  dup2(2, 1);
  InstallExitHandlerFor(ctx);
  platform::EndRun(code);
}

// The same through a failed write of REPLY.001.
[[noreturn]] void FailWith(RunContext& ctx, int err) {
  dup2(2, 1);
  InstallExitHandlerFor(ctx);
  platform::Fail(err, "cannot write", "REPLY.001");
}

TEST_F(ExitHandlerTest, ReportGoesIntoTheOutputDirectory) {
  std::filesystem::create_directory("out");
  RunContext ctx;
  ctx.config.outputDir.value = "out\\";
  ctx.config.consoleEnabled = false;  // the abnormal-end lines are printed anyway
  EXPECT_EXIT(
      FailWith(ctx, 28), ::testing::ExitedWithCode(28),
      "^\aKRV-Server will be stop\\.\\.\\.\n"
      "Please tell VANDOR\\(es OSTREL\\) about this trouble with errorcode\\.\\.\\.\n"
      "You should remove a file '\\.\\\\STOP\\.SV' before restart it again\\.\n"
      "Writing out\\\\\\.\\\\SYSOP\\.000\n"
      "KRV-Server terminated abnormally\\.\n"
      "krv-server: cannot write: REPLY\\.001: No space left on device \\(exit code 28\\)\n$");
  EXPECT_EQ(ReadFile("STOP.SV"), "");
  EXPECT_EQ(ReadFile("out/SYSOP.000"),
            "SP SYSOP\r\nKRV-Server is something wrong.\r\n"
            "Now, KRV-Server is stopping for something error.\r\n"
            "Please maintain your KRV-Server system.\r\n***Errorcode=28.\r\n"
            "Cause: cannot write: REPLY.001: No space left on device (exit code 28)\r\n/EX\r\n");
  // The log is off: no LOG.SV is made for the cause.
  EXPECT_FALSE(std::filesystem::exists("LOG.SV"));
}

TEST_F(ExitHandlerTest, ZeroCodeLeavesNoTrace) {
  RunContext ctx;
  EXPECT_EXIT(EndWith(ctx, 0), ::testing::ExitedWithCode(0), "^$");
  EXPECT_FALSE(std::filesystem::exists("STOP.SV"));
  EXPECT_FALSE(std::filesystem::exists("SYSOP.000"));
}

TEST_F(ExitHandlerTest, FailedReportEndsWithItsOwnErrno) {
  // The output directory is missing: the marker is made, the report fails,
  // and the run ends with ENOENT without the last line.
  RunContext ctx;
  ctx.config.outputDir.value = "missing\\";
  // The cause names the failed report first, then what it was reporting.
  EXPECT_EXIT(EndWith(ctx, 3), ::testing::ExitedWithCode(ENOENT),
              "Writing missing\\\\\\.\\\\SYSOP\\.000\n"
              "krv-server: cannot write the failure report: missing\\\\\\.\\\\SYSOP\\.000: No such "
              "file or directory \\(exit code 2\\), after the run failed \\(exit code 3\\)\n$");
  EXPECT_TRUE(std::filesystem::exists("STOP.SV"));
}

// At an abnormal end the lines of the messages completed before it are
// committed and kept; those of the message that failed are dropped with
// its other effects, since the next run handles it again.
[[noreturn]] void LogThenEnd(RunContext& ctx, int code) {
  ctx.config.logEnabled.value = true;
  OpenLog(ctx.config, ctx.files);
  LogLine(ctx.files, "  Vacation: From/To: JA1ABC@JA1XYZ");
  RunJournal::Of(ctx.files).CompleteMessage(0, {});
  LogLine(ctx.files, "  Vacation: From/To: JA9FAIL@JA1XYZ");
  EndWith(ctx, code);
}

TEST_F(ExitHandlerTest, LogLinesOfCompletedMessagesAreKept) {
  RunContext ctx;
  EXPECT_EXIT(LogThenEnd(ctx, 5), ::testing::ExitedWithCode(5), "");
  const std::string log = ReadFile("LOG.SV");
  EXPECT_EQ(log.rfind("KRV-Server running at ", 0), 0u) << log;
  EXPECT_NE(log.find(":\r\n  Vacation: From/To: JA1ABC@JA1XYZ\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("JA9FAIL"), std::string::npos) << log;
  // The cause is the log's last line, after the lines buffered before it.
  const std::string last = "\r\nCause: the run failed (exit code 5)\r\n";
  EXPECT_EQ(log.substr(log.size() - std::min(log.size(), last.size())), last) << log;
}

TEST_F(ExitHandlerTest, OpenLogAppendsOrLeavesAlone) {
  {
    WriteFile("LOG.SV", "old\r\n");
    RunContext ctx;
    ctx.config.logEnabled.value = true;
    OpenLog(ctx.config, ctx.files);
    const std::string log = ReadFile("LOG.SV");
    EXPECT_EQ(log.rfind("old\r\nKRV-Server running at ", 0), 0u) << log;
  }
  {
    RunContext ctx;  // logEnabled false
    OpenLog(ctx.config, ctx.files);
    LogLine(ctx.files, "never");
    RunJournal::Of(ctx.files).CompleteMessage(0, {});
    EXPECT_EQ(RunJournal::Of(ctx.files).Commit(), 0);
    EXPECT_EQ(ReadFile("LOG.SV").find("never"), std::string::npos);
  }
}

}  // namespace

}  // namespace krv
