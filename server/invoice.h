// The invoice: the acknowledgement reply of one File server message. Its
// lines are expanded from the message, the command state and the
// configuration; it is numbered, logged and counted in the run's files.
#ifndef KRV_SERVER_INVOICE_H_
#define KRV_SERVER_INVOICE_H_

#include <string>

#include "server/run_context.h"

namespace krv {

// Adds one result line (expanded) when invoiceOn, opening the invoice first.
void AddInvoiceLine(RunContext& ctx, const std::string& text);
// The result line of `outcome`: two spaces and its reply text.
void AddResultLine(RunContext& ctx, Outcome outcome);
// The result line, then an empty line: how most commands report.
void AddResult(RunContext& ctx, Outcome outcome);
void OpenInvoice(RunContext& ctx);
// Writes the tail of INVOICE.SV and "/EX"; nothing when no invoice is open.
void CloseInvoice(RunContext& ctx);

}  // namespace krv

#endif  // KRV_SERVER_INVOICE_H_
