// Tests of the invoice: the head up to the exact "$C" line, the result
// lines, the tail and "/EX", and no trace for a user without an invoice.
#include "server/invoice.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "server/kept_files.h"
#include "testkit/scratch.h"
#include "testkit/server_context.h"

namespace krv {

namespace {

using testkit::ReadFile;
using testkit::WriteFile;

namespace fs = std::filesystem;

// A fresh current directory for one test, the sender's invoice on.
class InvoiceTest : public testkit::ReplyScratchTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ReplyScratchTest::SetUp());
    ctx_.message.user.invoiceOn = true;
  }

  InvoiceSink invoice_{ctx_.config, ctx_.message, ctx_.command, ctx_.files, ctx_.invoice};
};

TEST_F(InvoiceTest, HeadResultLinesTailAndEnd) {
  WriteFile("INVOICE.SV", "SP $t\r\n$Cx head\r\n$C\r\nBye $t\r\n");
  invoice_.Line("H:");
  invoice_.Line("  done for $t");
  invoice_.Line("");
  EXPECT_TRUE(invoice_.IsOpen());
  EXPECT_EQ(ctx_.invoice.invoiceReplyName, "out/server.001");
  EXPECT_EQ(ctx_.files.repliesMade, 1);
  invoice_.Close();
  testkit::CommitStaged(ctx_.files);
  EXPECT_FALSE(invoice_.IsOpen());
  // A head line that only begins with "$C" stays; only the exact marker goes.
  EXPECT_EQ(ReadFile("out/server.001"),
            "SP JA1ABC\r\nx head\r\nH:\r\n  done for JA1ABC\r\n\r\nBye JA1ABC\r\n/EX\r\n");
}

TEST_F(InvoiceTest, TemplateWithoutOrEndingInMarker) {
  struct Case {
    std::string templ;
    std::string expected;
  };
  const Case cases[] = {
      {"A\r\nB\r\n", "A\r\nB\r\nR\r\n/EX\r\n"},
      {"A\r\n$C\r\n", "A\r\nR\r\n/EX\r\n"},
      {"", "R\r\n/EX\r\n"},
  };
  for (const Case& c : cases) {
    WriteFile("INVOICE.SV", c.templ);
    DropKeptFiles(ctx_.files);  // a new template within the run, as an upload makes it
    ctx_.files.replyNumbers = ReplyNumbers();
    fs::remove_all("out");
    fs::create_directory("out");
    invoice_.Line("R");
    invoice_.Close();
    testkit::CommitStaged(ctx_.files);
    EXPECT_EQ(ReadFile("out/server.001"), c.expected) << c.templ;
  }
}

TEST_F(InvoiceTest, NothingWhileInvoiceIsOff) {
  WriteFile("INVOICE.SV", "$C\r\n");
  ctx_.message.user.invoiceOn = false;
  invoice_.Line("  result");
  invoice_.Close();
  testkit::CommitStaged(ctx_.files);
  EXPECT_FALSE(invoice_.IsOpen());
  EXPECT_EQ(ctx_.files.replyNumbers.last, 0);  // no number drawn
  EXPECT_EQ(ctx_.files.repliesMade, 0);
  EXPECT_TRUE(fs::is_empty("out"));
}

TEST_F(InvoiceTest, ClosedInvoiceReopensWithNewNumber) {
  WriteFile("INVOICE.SV", "head\r\n$C\r\ntail\r\n");
  invoice_.Line("one");
  invoice_.Close();
  testkit::CommitStaged(ctx_.files);
  invoice_.Close();
  testkit::CommitStaged(ctx_.files);  // a second close changes nothing
  invoice_.Line("two");
  invoice_.Close();
  testkit::CommitStaged(ctx_.files);
  EXPECT_EQ(ReadFile("out/server.001"), "head\r\none\r\ntail\r\n/EX\r\n");
  EXPECT_EQ(ReadFile("out/server.002"), "head\r\ntwo\r\ntail\r\n/EX\r\n");
  EXPECT_EQ(ctx_.files.repliesMade, 2);
}

TEST_F(InvoiceTest, LogLinesNameTheInvoice) {
  WriteFile("INVOICE.SV", "$C\r\n");
  ASSERT_NO_FATAL_FAILURE(testkit::AttachEmptyLog(ctx_.files));
  ctx_.config.logEnabled.value = true;
  invoice_.Line("x");
  invoice_.Close();
  testkit::CommitStaged(ctx_.files);
  EXPECT_EQ(ReadFile("LOG.SV"), "    <<INVOICE>>\r\n      INVOICE.SV -> out/server.001\r\n");
}

TEST_F(InvoiceTest, MissingTemplateEndsTheRun) {
  EXPECT_EXIT(invoice_.Line("x"), ::testing::ExitedWithCode(ENOENT), "");
}

}  // namespace

}  // namespace krv
