// Tests of the macro expansion of template lines.
#include "server/templates.h"

#include <gtest/gtest.h>

#include "testkit/server_context.h"

namespace {

void Fill(RunContext& ctx) {
  ctx.fromCall = "JA1ABC";
  ctx.fromBbs = "JA1XYZ.#13";
  ctx.toCall = "SERVER";
  ctx.toBbs = "JA1BBS";
  testkit::SetHeader(ctx, {.date = "950307",
                           .id = "<1@X>",
                           .from = "JA1ABC@JA1XYZ.#13",
                           .to = "SERVER@JA1BBS",
                           .subject = "Hello $t",
                           .type = 'P'});
  ctx.lineCount = 0;
  ctx.user.vacationCount = 2;
  ctx.maxVacationMessages = 3;
  ctx.user.fileServerCount = 12;
  ctx.user.firstDate = "At First";
  ctx.user.lastDate = "950301";
  ctx.user.invoiceOn = true;
  ctx.commandLetter = 'A';
  ctx.requestedName = "REQ.TXT";
  ctx.currentFileName = "SPOOL.001";
  ctx.heldNumber = -7;
}

TEST(TemplatesTest, ExpandLine) {
  RunContext ctx;
  Fill(ctx);
  struct Case {
    std::string line, expected;
  };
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
  for (const Case& c : cases) EXPECT_EQ(ExpandLine(ctx, c.line), c.expected) << c.line;
}

TEST(TemplatesTest, CountsAndSwitches) {
  RunContext ctx;
  Fill(ctx);
  ctx.user.vacationCount = 0;
  ctx.user.invoiceOn = false;
  EXPECT_EQ(ExpandLine(ctx, "$c $r"), "1 NO");
}

TEST(TemplatesTest, ResultIsCutAt255) {
  RunContext ctx;
  Fill(ctx);
  ctx.msgSubject = std::string(200, 's');
  const std::string expanded = ExpandLine(ctx, "$S$S$S");
  EXPECT_EQ(expanded, std::string(255, 's'));
  EXPECT_EQ(ExpandLine(ctx, std::string(255, 'x') + "$t"), std::string(255, 'x'));
}

}  // namespace
