// The message being handled: its header values, refilled by the header
// reader for every message (a missing header keeps the previous message's
// value), its line count and the register values of its sender.
#ifndef KRV_SERVER_MESSAGE_H_
#define KRV_SERVER_MESSAGE_H_

#include "register/user_record.h"
#include "server/run_ledger.h"
#include "support/bounded_text.h"
#include "support/numbers.h"

namespace krv {

struct MessageHeader {
  Text msgDate;
  Text msgId;
  char msgType = '\0';
  Text msgFrom;
  Text msgTo;
  Text msgSubject;
  // msgFrom and msgTo split into callsign and BBS.
  Text fromCall;
  Text fromBbs;
  Text toCall;
  Text toBbs;
};

struct Message {
  MessageHeader header;
  Int16 lineCount = 0;  // the body lines the Vacation server counted
  // The sender's register values, read by each service; the File server's
  // commands may change invoiceOn for the rest of the message.
  UserValues user;
  // What the File server sent the sender, and the sender's day ($u, $U).
  MessageShare share;
};

}  // namespace krv

#endif  // KRV_SERVER_MESSAGE_H_
