// What the start of a run clears away of a run that ended half-way: the
// pending and whole reply names of messages the journal does not count as
// handled, under the numbers it says that run took, and the held files set
// aside by S of such messages, which get their names back. Called once the
// journal's open has made its last record whole.
#ifndef KRV_SERVER_RESTART_CLEANUP_H_
#define KRV_SERVER_RESTART_CLEANUP_H_

#include <string>

#include "journal/journal.h"

namespace krv {

// Removes the pending reply names (".server.NNN") that an earlier run left
// in the output directory when it ended half-way. Called after the
// journal's open has renamed those its last record names: every other one
// under a number the journal says the run may have made belongs to a
// message the journal does not count as handled, which this run handles
// again. Other pending names stay. A journal that does not say (none, a
// record of an earlier build or of another prefix, or of a run whose
// output folder could not be read and which renamed its replies at each
// commit): every pending name goes, as pending names of a build before the
// journal's numbers did.
void RemovePendingReplies(const std::string& outputDir, Journal& journal);
// Removes the replies ("server.NNN" of the output prefix, regular files)
// that the journal's reply table does not hold and that the run may have
// made (Journal::MayMakeReplies; with a table of an earlier build that does
// not say, every one): linked by messages after the handled point, which
// this run answers again. Every other name stays. Then the table is that
// of the names left, with no number taken, and durable before this run
// gives a number again. Without a table nothing is removed; without a
// readable folder the run has no table, and its replies are renamed into
// place at each commit.
void RemoveUncommittedReplies(const std::string& outputDir, Journal& journal);
// Gives every held file of `holdDir` set aside by S (Journal::AsideName)
// of a message that was not committed its name back (the journal's open has removed those of
// committed messages). One whose name is taken again stays set aside.
void RestoreUnsentHeldFiles(const std::string& holdDir);

}  // namespace krv

#endif  // KRV_SERVER_RESTART_CLEANUP_H_
