// The register index's keyed hash; see callsign_hash.h.
#include "register/callsign_hash.h"

#include "platform/random.h"
#include "platform/run_end.h"

namespace krv {

CallsignHash RandomCallsignHash() {
  CallsignHash hash;
  if (const int err = platform::FillRandom(hash.table, sizeof hash.table)) {
    platform::Fail(err, "cannot read the system's random source");
  }
  return hash;
}

}  // namespace krv
