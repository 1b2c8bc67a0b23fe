// The channel's share in a run of the File server: what a file to the
// message's sender becomes (sent, held for a later day, or refused), the
// bytes sent counted in the ledger LEDGER.SV with the message's other
// effects, and what the sender is told.
//
// What counts is the bytes of each file the File server sends: a spool
// file mailed (its size in the spool), a held file sent by S (its size in
// the hold directory, on the day S sends it) and a W or F listing (its
// reply's size). Invoices, help and information texts do not count, nor
// files put into the hold directory. Each count is a staged write of the sender's slot of the day
// (ledger/ledger_format.h): it becomes durable with the journal's record of
// its message, and a replay writes the same bytes again, so that no byte is
// counted twice or lost.
#ifndef KRV_SERVER_SHARE_H_
#define KRV_SERVER_SHARE_H_

#include <cstdint>

#include "ledger/share_policy.h"
#include "server/invoice.h"
#include "server/limits.h"
#include "server/message.h"
#include "server/run_files.h"
#include "server/server_config.h"

namespace krv {

// At the start of a File server message: the ledger read if the run has no
// copy of it (a damaged one or a link ends the run naming the
// file), and the sender's day as "$u" and "$U" show it.
void StartMessageShare(const ServerConfig& config, Message& message, RunFiles& files);

// What a file of `size` bytes to the sender becomes now, on the station's
// day of this moment.
ShareDecision ShareOfFile(const ServerConfig& config, Message& message, RunFiles& files,
                          std::uint64_t size);
// `size` bytes sent to the sender now: counted for today, staged with the
// message.
void CountSent(const ServerConfig& config, Message& message, RunFiles& files, std::uint64_t size);

// True when nothing is left of the sender's share today (a listing, whose
// size is known only once it is written, is then not made).
bool ShareUsedUp(const ServerConfig& config, Message& message, RunFiles& files);

// The sender's lines (written into the invoice even for a sender who keeps
// it off: the sender must learn of a held or refused file). A spool file
// held over the share as held file heldNumber; a held file S leaves for a
// later day; a file larger than a whole day's share.
void TellHeldOverShare(Message& message, InvoiceSink& invoice);
void TellHeldFileWaits(Message& message, InvoiceSink& invoice);
void TellTooLargeForADay(const ServerConfig& config, Message& message, InvoiceSink& invoice,
                         std::uint64_t size, bool heldFile);
void TellListingWaits(Message& message, InvoiceSink& invoice);
// At the end of a message that sent something, or told of the share: the
// day's share used and left, in an invoice that is open or on.
void AddShareLine(Message& message, InvoiceSink& invoice);

// The shares of LIMITS.SV's keys.
Shares SharesOf(const StationLimits& limits);
// A day's share: the smaller of the two that are set (0: no limit).
std::uint64_t DayShare(const Shares& shares);

}  // namespace krv

#endif  // KRV_SERVER_SHARE_H_
