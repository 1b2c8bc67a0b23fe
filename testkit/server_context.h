// Test helpers of the server's unit tests, which link the server library:
// the six stored header values of a message, and a fixture that holds a
// RunContext in a scratch directory where replies can be written, and the
// parts a File server command is given over one.
#ifndef KRV_TESTKIT_SERVER_CONTEXT_H_
#define KRV_TESTKIT_SERVER_CONTEXT_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "journal/journal.h"
#include "server/command_parts.h"
#include "server/invoice.h"
#include "server/run_context.h"
#include "server/run_journal.h"
#include "testkit/scratch.h"

namespace krv::testkit {

// The header values the mail intake stores (the addresses before their
// split), for setting and comparing them in one piece.
struct StoredHeader {
  std::string date, id, from, to, subject;
  char type = '\0';
  bool operator==(const StoredHeader&) const = default;
};

inline StoredHeader HeaderOf(const MessageHeader& header) {
  return {header.msgDate, header.msgId,      header.msgFrom,
          header.msgTo,   header.msgSubject, header.msgType};
}

inline void SetHeader(MessageHeader& header, const StoredHeader& values) {
  header.msgDate = values.date;
  header.msgId = values.id;
  header.msgFrom = values.from;
  header.msgTo = values.to;
  header.msgSubject = values.subject;
  header.msgType = values.type;
}

// What the run's journal has staged, made final as the end of a message
// and the commit of its group make it: the replies get their names, the
// register records and log lines are written.
inline void CommitStaged(RunFiles& files) {
  RunJournal::Of(files).CompleteMessage(0, {});
  ASSERT_EQ(RunJournal::Of(files).Commit(), 0);
}

// An empty LOG.SV attached to the run's journal, as OpenLog leaves it but
// without the start line.
inline void AttachEmptyLog(RunFiles& files) {
  WriteFile("LOG.SV", "");
  ASSERT_EQ(RunJournal::Of(files).AttachLog("LOG.SV"), 0);
}

// The invoice's sink and the parts of a command over `ctx`, as the File
// server builds them for each message; they see `ctx` as it is at each use.
struct CommandPartsOf {
  explicit CommandPartsOf(RunContext& ctx)
      : invoice(ctx.config, ctx.message, ctx.command, ctx.files, ctx.invoice),
        parts{{ctx.config, ctx.message, ctx.command, ctx.files}, invoice} {}
  CommandPartsOf(const CommandPartsOf&) = delete;
  CommandPartsOf& operator=(const CommandPartsOf&) = delete;

  InvoiceSink invoice;
  CommandParts parts;
};

// A scratch directory with out/ for the replies to a message from
// JA1ABC@JA1XYZ, the console off.
class ReplyScratchTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ScratchDirTest::SetUp());
    std::filesystem::create_directory("out");
    ctx_.config.outputDir.value = "out/";
    ctx_.config.consoleEnabled = false;
    ctx_.message.header.msgFrom = "JA1ABC@JA1XYZ";
    ctx_.message.header.fromCall = "JA1ABC";
  }

  RunContext ctx_;
};

}  // namespace krv::testkit

#endif  // KRV_TESTKIT_SERVER_CONTEXT_H_
