// Reply files in the output directory, held files in the hold directory,
// and the appendices that the File server's commands ask for, each idea in
// a header of its own:
//   reply_numbers.h    the numbering of the output directory's replies
//   held_names.h       the names of held files
//   reply_listing.h    the appendices: listings, the file sent
//   reply_writer.h     a reply or held file written from a template
//   restart_cleanup.h  what a run's start clears of a run that ended half-way
// The effects themselves go through the message's transaction
// (transaction.h).
#ifndef KRV_SERVER_REPLY_H_
#define KRV_SERVER_REPLY_H_

#include "server/held_names.h"
#include "server/reply_listing.h"
#include "server/reply_numbers.h"
#include "server/reply_writer.h"
#include "server/restart_cleanup.h"

#endif  // KRV_SERVER_REPLY_H_
