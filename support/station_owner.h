// The start of every program that works on a station: started by root in
// a station that another user owns, it becomes that user first, or ends.
#ifndef KRV_SUPPORT_STATION_OWNER_H_
#define KRV_SUPPORT_STATION_OWNER_H_

#include <string>
#include <vector>

#include "platform/station_owner.h"

namespace krv {

// The exit code of a program that could not become the station's owner:
// nothing of the station was touched.
constexpr int kExitNotTheOwner = 1;

// Becomes the owner of the station folder `station` when root started the
// program there (platform::BecomeStationOwner). When that cannot be done,
// the run ends at once with kExitNotTheOwner and a line on standard error
// that says why and gives the command that runs `argv0 args` as the owner;
// no exit handler has run, so no file is left.
void RunAsStationOwner(const std::string& program, const std::string& station,
                       const std::string& argv0, const std::vector<std::string>& args);

// «runuser -u kx -- krv-server -N», or with setpriv for an owner that has
// no user name; each word quoted for the shell where it needs it.
std::string CommandAsOwner(const platform::StationOwner& owner, const std::string& argv0,
                           const std::vector<std::string>& args);

}  // namespace krv

#endif  // KRV_SUPPORT_STATION_OWNER_H_
