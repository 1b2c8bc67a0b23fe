// The invoice: one reply per File server message that collects the result
// lines of its commands between the head and the tail of INVOICE.SV.
#include "server/invoice.h"

#include "platform/hidden_files.h"
#include "server/console.h"
#include "server/kept_files.h"
#include "server/log.h"
#include "server/or_fail.h"
#include "server/reply.h"
#include "server/templates.h"
#include "support/fixed_names.h"
#include "support/numbers.h"

namespace {}  // namespace

void AddInvoiceLine(RunContext& ctx, const std::string& text) {
  if (!ctx.user.invoiceOn) return;
  if (!ctx.invoiceOpen) OpenInvoice(ctx);
  ctx.invoiceReply.WriteLine(ExpandLine(ctx, text));
}

void AddResultLine(RunContext& ctx, Outcome outcome) {
  AddInvoiceLine(ctx, "  " + ReplyTextOf(ctx, outcome));
}

void AddResult(RunContext& ctx, Outcome outcome) {
  AddResultLine(ctx, outcome);
  AddInvoiceLine(ctx, "");
}

void OpenInvoice(RunContext& ctx) {
  OrFail(KeptTemplate(ctx, kInvoiceTemplate, ctx.invoiceTemplate), "cannot open the template",
         kInvoiceTemplate);
  ctx.invoiceTemplateLine = 0;
  // The number is drawn only now, so a user without an invoice uses none.
  ctx.invoiceReplyName = NextReplyFileName(ctx);
  LogLine(ctx, "    <<INVOICE>>");
  LogLine(ctx, Cut(std::string("      ") + kInvoiceTemplate + " -> " + ctx.invoiceReplyName));
  OrFail(ctx.invoiceReply.CreateHidden(ctx.invoiceReplyName,
                                       platform::PendingName(ctx.invoiceReplyName)),
         "cannot create the reply", ctx.invoiceReplyName);
  ConsoleLine(ctx, Cut(std::string(kInvoiceTemplate) + ":  " + ctx.msgFrom + " ---> " +
                       ctx.invoiceReplyName));
  // The head: every line up to the exact marker line; only that line is
  // dropped, and the template stays positioned after it for the tail.
  const TemplateLines& lines = *ctx.invoiceTemplate;
  while (ctx.invoiceTemplateLine < lines.size()) {
    const std::string& line = lines[ctx.invoiceTemplateLine++];
    if (line == kAppendixMarker) break;
    ctx.invoiceReply.WriteLine(ExpandLine(ctx, line));
  }
  ctx.invoiceOpen = true;
  ctx.repliesMade = PlusOne(ctx.repliesMade);
}

void CloseInvoice(RunContext& ctx) {
  if (!ctx.invoiceOpen) return;
  const TemplateLines& lines = *ctx.invoiceTemplate;
  while (ctx.invoiceTemplateLine < lines.size()) {
    ctx.invoiceReply.WriteLine(ExpandLine(ctx, lines[ctx.invoiceTemplateLine++]));
  }
  ctx.invoiceReply.WriteLine(kEndOfMessage);
  ctx.invoiceTemplate.reset();
  OrFail(ctx.invoiceReply.CloseAs(ctx.invoiceReplyName), "cannot complete the reply",
         ctx.invoiceReplyName);
  ctx.invoiceOpen = false;
}
