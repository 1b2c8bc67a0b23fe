// The invoice of the current File server message, while it is written.
#ifndef KRV_SERVER_INVOICE_STATE_H_
#define KRV_SERVER_INVOICE_STATE_H_

#include <cstddef>
#include <memory>
#include <string>

#include "platform/text_writer.h"
#include "server/run_files.h"

namespace krv {

struct Invoice {
  bool invoiceOpen = false;
  std::shared_ptr<const TemplateLines> invoiceTemplate;
  std::size_t invoiceTemplateLine = 0;  // the next line of the tail
  platform::TextWriter invoiceReply;
  std::string invoiceReplyName;  // built from a directory: never cut
};

}  // namespace krv

#endif  // KRV_SERVER_INVOICE_STATE_H_
