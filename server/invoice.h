// The invoice: the acknowledgement reply of one File server message.
#ifndef KRV_SERVER_INVOICE_H_
#define KRV_SERVER_INVOICE_H_

#include <string>

#include "server/run_context.h"

// Adds one result line (expanded) when invoiceOn, opening the invoice first.
void AddInvoiceLine(RunContext& ctx, const std::string& text);
void OpenInvoice(RunContext& ctx);
// Writes the tail of INVOICE.SV and "/EX"; nothing when no invoice is open.
void CloseInvoice(RunContext& ctx);

#endif  // KRV_SERVER_INVOICE_H_
