// The File server: the pass over its input mail file, which hands each
// command line to its command. The commands are declared in their own
// headers: info_commands.h, distribution_commands.h and
// maintenance_commands.h.
#ifndef KRV_SERVER_FILE_SERVER_H_
#define KRV_SERVER_FILE_SERVER_H_

#include <string>
#include <vector>

#include "server/run_context.h"

namespace krv {

// Answers the input mail file `path`.
void RunFileServer(RunContext& ctx, const std::string& path);
// True when `bbs` ends with one of the areas, or there are none.
bool InDistributionArea(const std::vector<AreaEntry>& areaList, const std::string& bbs);

}  // namespace krv

#endif  // KRV_SERVER_FILE_SERVER_H_
