// What a run keeps of the ledger LEDGER.SV: the table as the file and the run's own staged charges
// make it, read at the first use and again after anything that may have written the file.
#ifndef KRV_SERVER_RUN_LEDGER_H_
#define KRV_SERVER_RUN_LEDGER_H_

#include <cstdint>

#include "ledger/ledger_table.h"

namespace krv {

struct RunLedger {
  bool loaded = false;
  LedgerTable table;
  bool headerWritten = false;  // the file (or a staged write) holds the header
};

// The File server's bytes of the message being handled, and what the
// sender's day looks like after them ($u and $U).
struct MessageShare {
  std::uint64_t sentByMessage = 0;
  std::uint64_t sentToday = 0;
  std::uint64_t left = 0;
  bool limited = false;  // false: no share limits the sender today
  bool told = false;     // a held or refused file was reported
};

}  // namespace krv

#endif  // KRV_SERVER_RUN_LEDGER_H_
