// The spool's place among the station's folders. Before the first batch
// file or command of a run the spool is emptied, and after each one all it
// holds is mailed and deleted, so a spool that shares a folder with files
// kept for others would let one D, P or ! delete or mail them: such a spool
// is a faulty configuration, which the run refuses and the station check
// calls an error.
#ifndef KRV_SERVER_SPOOL_RULES_H_
#define KRV_SERVER_SPOOL_RULES_H_

#include <string>
#include <vector>

#include "server/server_config.h"

namespace krv {

// One way the spool is faulty: the KRV.SV line it concerns (the spool's)
// and what is wrong, in the words of the run's cause and of the check.
struct SpoolFault {
  int line = 0;
  std::string cause;    // «the spool directory "out/" is the output directory ...»
  std::string finding;  // the same for --check, with what a run does about it
  int searchError = 0;  // the errno of a spool that cannot be searched, else 0
};

// Every fault of the spool of `config`, in this order: its files (the value
// followed by "*.*", as it is emptied) include a KRV.SV, in any case of
// letters; it is, holds or lies in the hold directory, a file area, the
// output directory or the folder of an input file. Folders are compared by
// identity, links resolved. A spool lies in the station folder as a rule, so
// lying in one of those that is the station folder itself (an empty hold
// or output directory, an input file beside KRV.SV) is no fault; being it
// or holding it is. A folder that cannot be reached relates to none. A spool
// that cannot be searched is a fault of its own (searchError).
// `quote` shows a value of KRV.SV in the texts.
using QuoteValue = std::string (*)(const std::string& value);
std::vector<SpoolFault> SpoolFaults(const ServerConfig& config, QuoteValue quote);

// Ends the run at the first fault: exit code 2 with its cause, or the
// search's failure with its errno.
void RefuseFaultySpool(const ServerConfig& config);

}  // namespace krv

#endif  // KRV_SERVER_SPOOL_RULES_H_
