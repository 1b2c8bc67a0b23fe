// The switch to the station owner: fstat of the folder, the owner's user
// entry, setgroups / setresgid / setresuid, and the checks after them.
#include "platform/station_owner.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/paths.h"
#include "platform/retrying_io.h"

namespace platform {
namespace {

// The folder's status, followed when `station` is a link; false when it
// cannot be looked at or is no folder (errno set).
bool FolderStatus(const std::string& station, struct stat& st) {
  const UniqueFd fd =
      OpenRetrying(HostPath(station.empty() ? "." : station), O_RDONLY | O_DIRECTORY | O_NOCTTY);
  if (!fd.IsOpen()) return false;
  return ::fstat(fd.Get(), &st) == 0;
}

// The user entry of `uid`: its name, home folder and primary group.
struct UserEntry {
  bool found = false;
  std::string name;
  std::string home;
  gid_t group = 0;
};

UserEntry LookUpUser(uid_t uid) {
  UserEntry entry;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  for (;;) {
    struct passwd pw = {};
    struct passwd* found = nullptr;
    const int err = ::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found);
    if (err == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (err != 0 || found == nullptr) return entry;
    entry.found = true;
    entry.name = pw.pw_name;
    entry.home = pw.pw_dir;
    entry.group = pw.pw_gid;
    return entry;
  }
}

// The supplementary groups the owner gets: those of its user entry, and
// the folder's group.
std::vector<gid_t> GroupsOf(const UserEntry& user, gid_t folderGroup) {
  std::vector<gid_t> groups;
  if (user.found) {
    int count = 32;
    for (int tries = 0; tries < 8; ++tries) {
      groups.resize(static_cast<std::size_t>(count));
      int n = count;
      if (::getgrouplist(user.name.c_str(), user.group, groups.data(), &n) >= 0) {
        groups.resize(static_cast<std::size_t>(n));
        break;
      }
      count = n > count ? n : count * 2;
      groups.clear();
    }
  }
  if (std::find(groups.begin(), groups.end(), folderGroup) == groups.end())
    groups.push_back(folderGroup);
  std::sort(groups.begin(), groups.end());
  return groups;
}

StationOwner Refused(StationOwner owner, const char* step, int err) {
  owner.outcome = StationOwner::Outcome::kRefused;
  owner.step = step;
  owner.err = err != 0 ? err : EPERM;
  return owner;
}

// Whether the process now has exactly the owner's identity and cannot
// become root again.
const char* CheckedIdentity(const StationOwner& owner, const std::vector<gid_t>& wanted) {
  uid_t ruid = 0, euid = 0, suid = 0;
  gid_t rgid = 0, egid = 0, sgid = 0;
  if (::getresuid(&ruid, &euid, &suid) != 0 || ruid != owner.uid || euid != owner.uid ||
      suid != owner.uid)
    return "check of the user ids";
  if (::getresgid(&rgid, &egid, &sgid) != 0 || rgid != owner.gid || egid != owner.gid ||
      sgid != owner.gid)
    return "check of the group ids";
  std::vector<gid_t> now(wanted.size() + 1);
  const int n = ::getgroups(static_cast<int>(now.size()), now.data());
  if (n < 0) return "check of the groups";
  now.resize(static_cast<std::size_t>(n));
  std::sort(now.begin(), now.end());
  if (now != wanted) return "check of the groups";
  // Root's rights must be gone for good, not only set aside: no way back
  // to root, and no capability kept (a process may have asked to keep them
  // across the change of ids).
  if (::setuid(0) == 0 || ::seteuid(0) == 0) return "check that root cannot come back";
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, caps) != 0) return "check of the capabilities";
  for (const __user_cap_data_struct& part : caps) {
    if (part.effective != 0 || part.permitted != 0) return "check of the capabilities";
  }
  return nullptr;
}

}  // namespace

StationOwner BecomeStationOwner(const std::string& station) {
  StationOwner owner;
  if (::geteuid() != 0) return owner;
  struct stat st;
  if (!FolderStatus(station, st)) return Refused(owner, "look at the station folder", errno);
  owner.uid = st.st_uid;
  owner.gid = st.st_gid;
  if (owner.uid == 0) return owner;  // root's own station
  const UserEntry user = LookUpUser(owner.uid);
  owner.name = user.name;
  const std::vector<gid_t> groups = GroupsOf(user, owner.gid);
  // Groups first: once the user id has changed, no group can be set.
  if (::setgroups(groups.size(), groups.data()) != 0) return Refused(owner, "setgroups", errno);
  if (::setresgid(owner.gid, owner.gid, owner.gid) != 0) return Refused(owner, "setgid", errno);
  if (::setresuid(owner.uid, owner.uid, owner.uid) != 0) return Refused(owner, "setuid", errno);
  if (const char* failed = CheckedIdentity(owner, groups)) return Refused(owner, failed, EPERM);
  if (user.found) {
    // What the station's programs and PROCESS.BAT read as the user's own.
    ::setenv("HOME", user.home.c_str(), 1);
    ::setenv("USER", user.name.c_str(), 1);
    ::setenv("LOGNAME", user.name.c_str(), 1);
  }
  owner.outcome = StationOwner::Outcome::kBecame;
  return owner;
}

bool OthersMayPlantLinks(const std::string& station) {
  struct stat st;
  if (!FolderStatus(station, st)) return true;
  const uid_t euid = ::geteuid();
  if (euid != st.st_uid) return true;
  return euid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace platform
