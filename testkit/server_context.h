// Test helpers of the server's unit tests, which link the server library:
// the six stored header values of a message, and a fixture that holds a
// RunContext in a scratch directory where replies can be written.
#ifndef KRV_TESTKIT_SERVER_CONTEXT_H_
#define KRV_TESTKIT_SERVER_CONTEXT_H_

#include <filesystem>
#include <string>

#include "server/run_context.h"
#include "testkit/scratch.h"

namespace testkit {

// The header values the mail intake stores, for setting and comparing them
// in one piece.
struct MessageHeader {
  std::string date, id, from, to, subject;
  char type = '\0';
  bool operator==(const MessageHeader&) const = default;
};

inline MessageHeader HeaderOf(const RunContext& ctx) {
  return {ctx.msgDate, ctx.msgId, ctx.msgFrom, ctx.msgTo, ctx.msgSubject, ctx.msgType};
}

inline void SetHeader(RunContext& ctx, const MessageHeader& header) {
  ctx.msgDate = header.date;
  ctx.msgId = header.id;
  ctx.msgFrom = header.from;
  ctx.msgTo = header.to;
  ctx.msgSubject = header.subject;
  ctx.msgType = header.type;
}

// A scratch directory with out/ for the replies to a message from
// JA1ABC@JA1XYZ, the console off.
class ReplyScratchTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ScratchDirTest::SetUp());
    std::filesystem::create_directory("out");
    ctx_.outputDir = "out/";
    ctx_.consoleEnabled = false;
    ctx_.msgFrom = "JA1ABC@JA1XYZ";
    ctx_.fromCall = "JA1ABC";
  }

  RunContext ctx_;
};

}  // namespace testkit

#endif  // KRV_TESTKIT_SERVER_CONTEXT_H_
