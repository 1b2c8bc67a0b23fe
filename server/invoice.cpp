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

std::string InvoiceSink::Expanded(const std::string& text) const {
  return ExpandLine(config_, message_, command_, text);
}

void InvoiceSink::Line(const std::string& text) {
  if (!message_.user.invoiceOn) return;
  if (!invoice_.invoiceOpen) {
    if (!TakeReplyRoom(config_, files_)) return;
    Open();
  }
  invoice_.invoiceReply.WriteLine(Expanded(text));
}

void InvoiceSink::ResultLine(Outcome outcome) {
  Line("  " + config_.replyText(outcome).value);
}

void InvoiceSink::Result(Outcome outcome) {
  ResultLine(outcome);
  Line("");
}

void InvoiceSink::NoticeLine(const std::string& text) {
  if (!invoice_.invoiceOpen) Open();
  invoice_.invoiceReply.WriteLine(Expanded(text));
}

void InvoiceSink::Open() {
  Invoice& invoice = invoice_;
  OrFail(KeptTemplate(files_, kInvoiceTemplate, invoice.invoiceTemplate),
         "cannot open the template", kInvoiceTemplate);
  invoice.invoiceTemplateLine = 0;
  // The number is drawn only now, so a user without an invoice uses none.
  invoice.invoiceReplyName = files_.transaction.NextReplyName(config_.outputDir.value);
  LogLine(files_, "    <<INVOICE>>");
  LogLine(files_,
          Cut(std::string("      ") + kInvoiceTemplate + " -> " + invoice.invoiceReplyName));
  const std::string& name = invoice.invoiceReplyName;
  files_.transaction.CreateReply(invoice.invoiceReply, config_.outputDir.value, name);
  ConsoleLine(config_, Cut(std::string(kInvoiceTemplate) + ":  " + message_.header.msgFrom +
                           " ---> " + invoice.invoiceReplyName));
  // The head: every line up to the exact marker line; only that line is
  // dropped, and the template stays positioned after it for the tail.
  const TemplateLines& lines = *invoice.invoiceTemplate;
  while (invoice.invoiceTemplateLine < lines.size()) {
    const std::string& line = lines[invoice.invoiceTemplateLine++];
    if (line == kAppendixMarker) break;
    invoice.invoiceReply.WriteLine(Expanded(line));
  }
  invoice.invoiceOpen = true;
  files_.repliesMade = PlusOne(files_.repliesMade);
}

void InvoiceSink::Close() {
  Invoice& invoice = invoice_;
  if (!invoice.invoiceOpen) return;
  const TemplateLines& lines = *invoice.invoiceTemplate;
  while (invoice.invoiceTemplateLine < lines.size()) {
    invoice.invoiceReply.WriteLine(Expanded(lines[invoice.invoiceTemplateLine++]));
  }
  invoice.invoiceReply.WriteLine(kEndOfMessage);
  invoice.invoiceTemplate.reset();
  files_.transaction.CompleteReply(invoice.invoiceReply, config_.outputDir.value,
                                   invoice.invoiceReplyName);
  invoice.invoiceOpen = false;
}

}  // namespace krv
