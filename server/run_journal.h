// The run's own way to the journal its transaction holds: the open and the
// restart's clean-up (server/main_sequence.cpp, server/restart_cleanup.h),
// the log's attachment, the passes over the inputs, the close and the exit
// handler's commit (server/log.cpp), and the tests. No command includes
// this: a command makes its effects through the transaction's methods only.
#ifndef KRV_SERVER_RUN_JOURNAL_H_
#define KRV_SERVER_RUN_JOURNAL_H_

#include "journal/journal.h"
#include "server/run_files.h"
#include "server/transaction.h"

namespace krv {

class RunJournal {
 public:
  static Journal& Of(RunFiles& files) { return files.transaction.journal_; }
  static const Journal& Of(const RunFiles& files) { return files.transaction.journal_; }
};

}  // namespace krv

#endif  // KRV_SERVER_RUN_JOURNAL_H_
