// Applying a record's effects to the station: what a commit does once its
// record is durable, and what a restart does again with the last record.
// Applying is idempotent, so a record may be applied any number of times.
#ifndef KRV_JOURNAL_APPLY_H_
#define KRV_JOURNAL_APPLY_H_

#include <set>
#include <string>

#include "journal/record.h"

namespace krv {

// Makes the effects of `fx`: the renames (pending -> final, never
// replacing), then the record writes (sorted by file), the log bytes
// (unless they are there already) and the removals. `touched` gains the
// files and folders to flush. 0 or the errno of the first failure, after
// which the rest is not made.
int ApplyEffects(const JournalEffects& fx, std::set<std::string>& touched);

}  // namespace krv

#endif  // KRV_JOURNAL_APPLY_H_
