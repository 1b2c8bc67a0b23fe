// Tests of the macro expansion of template lines.
#include "server/templates.h"

#include <gtest/gtest.h>

#include "testkit/server_context.h"

namespace krv {

namespace {

// Expands short lines against a context with known values and compares the whole results. Fill
// gives the message, its sender, the limit and the command a full set of values, so a test that
// needs another value sets it after calling Fill, which would overwrite it.
void Fill(RunContext& ctx) {
  ctx.message.header.fromCall = "JA1ABC";
  ctx.message.header.fromBbs = "JA1XYZ.#13";
  ctx.message.header.toCall = "SERVER";
  ctx.message.header.toBbs = "JA1BBS";
  testkit::SetHeader(ctx.message.header, {.date = "950307",
                                          .id = "<1@X>",
                                          .from = "JA1ABC@JA1XYZ.#13",
                                          .to = "SERVER@JA1BBS",
                                          .subject = "Hello $t",
                                          .type = 'P'});
  ctx.message.lineCount = 0;
  // Stored as 2 so that "$c" has to give 3, the count with the reply being written included.
  ctx.message.user.vacationCount = 2;
  ctx.config.maxVacationMessages.value = 3;
  ctx.message.user.fileServerCount = 12;
  ctx.message.user.firstDate = "At First";
  ctx.message.user.lastDate = "950301";
  ctx.message.user.invoiceOn = true;
  ctx.command.commandLetter = 'A';
  ctx.command.requestedName = "REQ.TXT";
  ctx.command.currentFileName = "SPOOL.001";
  ctx.command.heldNumber = -7;
}

TEST(TemplatesTest, ExpandLine) {
  RunContext ctx;
  Fill(ctx);
  struct Case {
    std::string line, expected;
  };
  // An unknown letter keeps its "$": "$1" and "$ " come out unchanged. In "$$t" the first two
  // bytes give "$", and the "t" after them is plain text.
  const Case cases[] = {
      {"", ""},
      {"SP $t @ $h", "SP JA1ABC @ JA1XYZ.#13"},
      {"$f $H|$F|$T", "SERVER JA1BBS|JA1ABC@JA1XYZ.#13|SERVER@JA1BBS"},
      {"$D $I $M", "950307 <1@X> P"},
      {"$L $c $m $s $N", "0 3 3 12 -7"},
      {"$e/$l/$r", "At First/950301/YES"},
      {"$d $R $i $v", "A REQ.TXT SPOOL.001 0.18a"},
      {"$$t", "$t"},
      {"a$Cb", "ab"},
      {"$1 $  $x $", "$1 $  $x $"},  // a "$" at the end of the line stays
      {"$S", "Hello $t"},            // values are not expanded again
      {"$", "$"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExpandLine(ctx.config, ctx.message, ctx.command, c.line), c.expected) << c.line;
}

TEST(TemplatesTest, CountsAndSwitches) {
  RunContext ctx;
  Fill(ctx);
  // A sender with no replies yet sees 1 in the first one.
  ctx.message.user.vacationCount = 0;
  ctx.message.user.invoiceOn = false;
  EXPECT_EQ(ExpandLine(ctx.config, ctx.message, ctx.command, "$c $r"), "1 NO");
}

TEST(TemplatesTest, ResultIsCutAt255) {
  RunContext ctx;
  Fill(ctx);
  // With 200 bytes for each "$S", the first fits whole, the second adds 55 and the third nothing.
  ctx.message.header.msgSubject = std::string(200, 's');
  const std::string expanded = ExpandLine(ctx.config, ctx.message, ctx.command, "$S$S$S");
  EXPECT_EQ(expanded, std::string(255, 's'));
  // The 255 plain bytes already fill the result, so the value of "$t" is dropped.
  EXPECT_EQ(ExpandLine(ctx.config, ctx.message, ctx.command, std::string(255, 'x') + "$t"),
            std::string(255, 'x'));
}

}  // namespace

}  // namespace krv
