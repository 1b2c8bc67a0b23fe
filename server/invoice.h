// The invoice: the acknowledgement reply of one File server message. Its
// lines are expanded from the message, the command state and the
// configuration; it is numbered, logged and counted in the run's files.
//
// The commands write into it through an InvoiceSink, which the File server
// builds for each message from the parts the invoice's lines need: the
// commands then take only the parts they use themselves.
#ifndef KRV_SERVER_INVOICE_H_
#define KRV_SERVER_INVOICE_H_

#include <string>

#include "server/command_state.h"
#include "server/invoice_state.h"
#include "server/message.h"
#include "server/run_files.h"
#include "server/server_config.h"

namespace krv {

class InvoiceSink {
 public:
  // The sink reads the parts as they are when a line is written: a command
  // that changes the sender's invoice setting or its own values is seen.
  InvoiceSink(const ServerConfig& config, const Message& message, const CommandState& command,
              RunFiles& files, Invoice& invoice)
      : config_(config), message_(message), command_(command), files_(files), invoice_(invoice) {}

  // Adds one line (expanded) when the sender's invoice is on, opening the
  // invoice first when the message's cap leaves room for it.
  void Line(const std::string& text);
  // The result line of `outcome`: two spaces and its reply text.
  void ResultLine(Outcome outcome);
  // The result line, then an empty line: how most commands report.
  void Result(Outcome outcome);
  // One line past the message's cap: the invoice is opened for it without
  // taking room, whatever the sender's setting.
  void NoticeLine(const std::string& text);

  bool IsOpen() const { return invoice_.invoiceOpen; }
  void Open();
  // Writes the tail of INVOICE.SV and "/EX"; nothing when no invoice is open.
  void Close();

 private:
  std::string Expanded(const std::string& text) const;

  const ServerConfig& config_;
  const Message& message_;
  const CommandState& command_;
  RunFiles& files_;
  Invoice& invoice_;
};

}  // namespace krv

#endif  // KRV_SERVER_INVOICE_H_
