// Running as the station's owner.
//
// Everything in a station (its folders, KRV.SV, the journals, the register)
// is the station's user's to write, so a program started with more rights
// than that user (root) must not act on it with them: every file it left
// would be root's, and every name the station's user planted (a link, a
// fifo) would be opened with root's rights. So a program started by root in
// a station that another user owns becomes that user before it touches
// anything of the station; root in a station of its own just runs.
#ifndef KRV_PLATFORM_STATION_OWNER_H_
#define KRV_PLATFORM_STATION_OWNER_H_

#include <sys/types.h>

#include <string>

namespace platform {

struct StationOwner {
  enum class Outcome {
    kUnchanged,  // not started by root, or root in a station of root's own
    kBecame,     // started by root; now runs as the station's owner
    kRefused,    // started by root in another user's station, and could not become that user
  };
  Outcome outcome = Outcome::kUnchanged;
  uid_t uid = 0;     // the station folder's owner
  gid_t gid = 0;     // the station folder's group
  std::string name;  // the owner's user name; empty when the system has none for `uid`
  int err = 0;       // kRefused: the errno of the step that failed
  std::string step;  // kRefused: which step ("setgroups", "setgid", "setuid", ...)
};

// Looks at the folder `station` (followed when it is a link: the caller
// named it). Started by root in a folder that another user owns, the
// process takes that user's identity: the supplementary groups of the
// owner's user entry (when the system has one) with the folder's group, the
// folder's group as real, effective and saved group, the owner as real,
// effective and saved user; HOME, USER and LOGNAME become the owner's when
// the user entry gives them. The switch is checked afterwards (the ids as
// set, and no way back to root); any step that fails or any check that does
// not hold gives kRefused, with the process's identity possibly changed in
// part: the caller then ends without touching the station.
StationOwner BecomeStationOwner(const std::string& station);

// True when the process runs with rights that a writer of `station` may
// lack: it is not the folder's owner, or it is root and the folder's group
// or others may write it. Then a name in the station may be a link that
// someone with fewer rights planted, and a file that holds secrets is
// opened without following it. True also when the folder cannot be looked
// at.
bool OthersMayPlantLinks(const std::string& station);

}  // namespace platform

#endif  // KRV_PLATFORM_STATION_OWNER_H_
