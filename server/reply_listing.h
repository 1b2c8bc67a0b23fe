// The appendix of a reply at its template's "$C" line: W's index of the
// file areas or listing of one, F's listing of all of them, the lines of
// the file D, P or "!" sends; and the file area of a letter.
#ifndef KRV_SERVER_REPLY_LISTING_H_
#define KRV_SERVER_REPLY_LISTING_H_

#include <string>
#include <vector>

#include "platform/text_writer.h"
#include "server/command_state.h"
#include "server/run_files.h"
#include "server/server_config.h"

namespace krv {

// Writes the appendix the current command asks for into `out`. A listing
// sees the station as the run's effects so far leave it: a file the
// message's group has removed is not listed.
void WriteAppendix(const ServerConfig& config, const CommandState& command, RunFiles& files,
                   platform::TextWriter& out);

// The path of the first directory with `letter`, or the empty text.
std::string FindDirectory(const std::vector<DirectoryEntry>& directoryList, char letter);

}  // namespace krv

#endif  // KRV_SERVER_REPLY_LISTING_H_
