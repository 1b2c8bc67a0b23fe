// Reading the ledger; see ledger_file.h.
#include "ledger/ledger_file.h"

#include <cerrno>
#include <cstring>

#include "platform/private_file.h"

namespace krv {

// Reads the ledger into a result that holds either decoded slots or the reason there are none, and
// puts that reason into words. A failed read or a wrong kind of entry returns before decoding and
// leaves `decoded` at kNone, so that field alone does not show a usable ledger.
LedgerRead ReadLedgerFile(const std::string& name) {
  LedgerRead read;
  const platform::PrivateFileRead file = platform::ReadPrivateFile(name, kLedgerMaxBytes);
  read.err = file.err;
  if (file.err != 0) return read;
  switch (file.kind) {
    case platform::PrivateFileKind::kMissing:
      read.missing = true;
      return read;
    case platform::PrivateFileKind::kFile:
      read.bytes = file.bytes;
      read.decoded = DecodeLedger(read.bytes);
      return read;
    default:
      read.notAFile = true;
      return read;
  }
}

std::string LedgerReadProblem(const LedgerRead& read) {
  if (read.notAFile)
    return "is a symbolic link or no regular file: the ledger is read only as a file of its own";
  // Tested before the general errno case, which would otherwise give the system's text for EFBIG.
  if (read.err == EFBIG) return "is longer than a ledger can be";
  if (read.err != 0) return std::string("cannot be read: ") + std::strerror(read.err);
  if (read.decoded.error != LedgerError::kNone) return "is " + LedgerErrorText(read.decoded);
  // A missing file also ends here, as it counts as an empty ledger.
  return {};
}

}  // namespace krv
