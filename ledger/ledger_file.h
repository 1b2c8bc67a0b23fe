// Reading LEDGER.SV through the platform: the file itself (a symbolic link
// is never followed), bounded, and decoded.
#ifndef KRV_LEDGER_LEDGER_FILE_H_
#define KRV_LEDGER_LEDGER_FILE_H_

#include <string>

#include "ledger/ledger_format.h"

namespace krv {

struct LedgerRead {
  int err = 0;            // the errno of a failed read (EFBIG: too long)
  bool missing = false;   // no such file: an empty ledger
  bool notAFile = false;  // a link, a directory or another kind of entry
  std::string bytes;      // as read
  LedgerDecoded decoded;  // of the bytes read
  bool Usable() const { return err == 0 && !notAFile && decoded.error == LedgerError::kNone; }
};

LedgerRead ReadLedgerFile(const std::string& name = kLedgerName);
// What is wrong, for a cause line or --check: «is a symbolic link or no
// regular file», «is damaged: ...»; empty for a usable one.
std::string LedgerReadProblem(const LedgerRead& read);

}  // namespace krv

#endif  // KRV_LEDGER_LEDGER_FILE_H_
