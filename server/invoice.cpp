// The invoice: one reply per File server message that collects the result
// lines of its commands between the head and the tail of INVOICE.SV.
#include "server/invoice.h"

#include "server/console.h"
#include "server/kept_files.h"
#include "server/log.h"
#include "server/or_fail.h"
#include "server/reply_cap.h"
#include "server/templates.h"
#include "server/transaction.h"
#include "support/fixed_names.h"
#include "support/numbers.h"

namespace krv {

void AddInvoiceLine(RunContext& ctx, const std::string& text) {
  if (!ctx.message.user.invoiceOn) return;
  if (!ctx.invoice.invoiceOpen) {
    if (!TakeReplyRoom(ctx.config, ctx.files)) return;
    OpenInvoice(ctx);
  }
  ctx.invoice.invoiceReply.WriteLine(ExpandLine(ctx.config, ctx.message, ctx.command, text));
}

void AddResultLine(RunContext& ctx, Outcome outcome) {
  AddInvoiceLine(ctx, "  " + ctx.config.replyText(outcome).value);
}

void AddResult(RunContext& ctx, Outcome outcome) {
  AddResultLine(ctx, outcome);
  AddInvoiceLine(ctx, "");
}

void OpenInvoice(RunContext& ctx) {
  Invoice& invoice = ctx.invoice;
  OrFail(KeptTemplate(ctx.files, kInvoiceTemplate, invoice.invoiceTemplate),
         "cannot open the template", kInvoiceTemplate);
  invoice.invoiceTemplateLine = 0;
  // The number is drawn only now, so a user without an invoice uses none.
  invoice.invoiceReplyName = ctx.files.transaction.NextReplyName(ctx.config.outputDir.value);
  LogLine(ctx.files, "    <<INVOICE>>");
  LogLine(ctx.files,
          Cut(std::string("      ") + kInvoiceTemplate + " -> " + invoice.invoiceReplyName));
  const std::string& name = invoice.invoiceReplyName;
  ctx.files.transaction.CreateReply(invoice.invoiceReply, ctx.config.outputDir.value, name);
  ConsoleLine(ctx.config, Cut(std::string(kInvoiceTemplate) + ":  " + ctx.message.header.msgFrom +
                              " ---> " + invoice.invoiceReplyName));
  // The head: every line up to the exact marker line; only that line is
  // dropped, and the template stays positioned after it for the tail.
  const TemplateLines& lines = *invoice.invoiceTemplate;
  while (invoice.invoiceTemplateLine < lines.size()) {
    const std::string& line = lines[invoice.invoiceTemplateLine++];
    if (line == kAppendixMarker) break;
    invoice.invoiceReply.WriteLine(ExpandLine(ctx.config, ctx.message, ctx.command, line));
  }
  invoice.invoiceOpen = true;
  ctx.files.repliesMade = PlusOne(ctx.files.repliesMade);
}

void CloseInvoice(RunContext& ctx) {
  Invoice& invoice = ctx.invoice;
  if (!invoice.invoiceOpen) return;
  const TemplateLines& lines = *invoice.invoiceTemplate;
  while (invoice.invoiceTemplateLine < lines.size()) {
    invoice.invoiceReply.WriteLine(
        ExpandLine(ctx.config, ctx.message, ctx.command, lines[invoice.invoiceTemplateLine++]));
  }
  invoice.invoiceReply.WriteLine(kEndOfMessage);
  invoice.invoiceTemplate.reset();
  ctx.files.transaction.CompleteReply(invoice.invoiceReply, ctx.config.outputDir.value,
                                      invoice.invoiceReplyName);
  invoice.invoiceOpen = false;
}

}  // namespace krv
