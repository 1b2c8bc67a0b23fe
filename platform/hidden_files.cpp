// Unnamed files and pending names; see hidden_files.h.
#include "platform/hidden_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "platform/file_ops_report.h"
#include "platform/paths.h"
#include "platform/retrying_io.h"

namespace platform {

std::string PendingName(const std::string& name) {
  const NameParts parts = SplitName(name);
  return parts.folder + "." + parts.rest;
}

namespace {

enum class LinkWay { kUnknown, kEmptyPath, kProcFd };

struct UnnamedFileState {
  bool allowed = true;
  bool renameAndLinkRefused = false;  // as a file system without them (tests)
  bool checked = false;               // whether /proc/self/fd is there, tested once
  LinkWay way = LinkWay::kUnknown;
  std::set<std::string> refusingDirectories;
};

UnnamedFileState& Unnamed() {
  static UnnamedFileState state;
  return state;
}

// Gives the unnamed file `fd` the name `path`; a link never replaces an
// entry (EEXIST). AT_EMPTY_PATH needs a capability that users lack (the
// kernel then answers ENOENT); the link of its /proc/self/fd entry needs none.
int LinkUnreported(int fd, const std::string& path) {
  UnnamedFileState& state = Unnamed();
  if (state.way != LinkWay::kProcFd) {
    if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) {
      state.way = LinkWay::kEmptyPath;
      return 0;
    }
    if (state.way == LinkWay::kEmptyPath || (errno != ENOENT && errno != EPERM)) return errno;
  }
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0)
    return errno;
  state.way = LinkWay::kProcFd;
  return 0;
}

}  // namespace

int LinkUnnamed(int fd, const std::string& path, const std::string& reported) {
  if (const int err = LinkUnreported(fd, path)) return err;
  if (FileOpsReported() && !reported.empty()) {
    ReportOp(FileOp::Kind::kLink, reported, 0, {}, path);
    ReportOp(FileOp::Kind::kUnlink, reported);
  }
  return 0;
}

void ReportUnnamedDropped(const std::string& reported) {
  if (!reported.empty()) ReportOp(FileOp::Kind::kUnlink, reported);
}

// An unnamed file in `directory`, or a closed owner where the host or its
// file system has none (the caller then uses a pending name).
UniqueFd OpenUnnamed(const std::string& directory, std::string& reported) {
  reported.clear();
  UnnamedFileState& state = Unnamed();
  if (!state.allowed) return UniqueFd();
  if (!state.checked) {
    // Without /proc an unprivileged process could not name the file.
    state.checked = true;
    if (::access("/proc/self/fd", X_OK) != 0) state.allowed = false;
  }
  if (!state.allowed || state.refusingDirectories.count(directory) != 0) return UniqueFd();
  UniqueFd fd = OpenRetrying(directory, O_TMPFILE | O_WRONLY, kNewFileMode);
  // A file system without them refuses with EOPNOTSUPP, an older kernel
  // with EISDIR or EINVAL: not asked again for this directory. Any other
  // failure is left to the pending name's create, which reports it as a
  // create always has.
  if (!fd.IsOpen() && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    state.refusingDirectories.insert(directory);
  }
  if (fd.IsOpen() && FileOpsReported()) {
    reported = UnnamedFileName(directory);
    ReportOp(FileOp::Kind::kCreate, reported);
  }
  return fd;
}

void SetHiddenFiles(HiddenFiles way) {
  Unnamed() = UnnamedFileState();
  Unnamed().allowed = way != HiddenFiles::kPendingName && way != HiddenFiles::kPendingNameReserved;
  Unnamed().renameAndLinkRefused = way == HiddenFiles::kPendingNameReserved;
  if (way == HiddenFiles::kUnnamedLinkedThroughProc) Unnamed().way = LinkWay::kProcFd;
}

namespace {

// The errnos of a file system that has no exclusive rename, and of one that
// has no hard links (vfat answers EPERM).
bool NoExclusiveRename(int err) {
  return err == EINVAL || err == ENOSYS;
}
bool NoHardLinks(int err) {
  return err == EPERM || err == EOPNOTSUPP || err == ENOSYS;
}

}  // namespace

int NamePendingFile(const std::string& fromPath, const std::string& toPath) {
  const bool refused = Unnamed().renameAndLinkRefused;
  int err = EINVAL;
  if (!refused) {
    if (::renameat2(AT_FDCWD, fromPath.c_str(), AT_FDCWD, toPath.c_str(), RENAME_NOREPLACE) == 0) {
      ReportOp(FileOp::Kind::kRename, fromPath, 0, {}, toPath);
      return 0;
    }
    err = errno;
  }
  if (!NoExclusiveRename(err)) return err;
  err = EPERM;
  if (!refused) {
    if (::link(fromPath.c_str(), toPath.c_str()) == 0) {
      ReportOp(FileOp::Kind::kLink, fromPath, 0, {}, toPath);
      if (::unlink(fromPath.c_str()) != 0) return errno;
      ReportOp(FileOp::Kind::kUnlink, fromPath);
      return 0;
    }
    err = errno;
  }
  if (!NoHardLinks(err)) return err;
  // The exclusive create fails where the name is taken by anything, a
  // dangling link included; the rename then replaces only the empty file
  // made here, under the station lock.
  UniqueFd reserved = OpenRetrying(toPath, O_WRONLY | O_CREAT | O_EXCL, kNewFileMode);
  if (!reserved.IsOpen()) return errno;
  ReportOp(FileOp::Kind::kCreate, toPath);
  const auto unreserve = [&toPath] {
    if (::unlink(toPath.c_str()) == 0) ReportOp(FileOp::Kind::kUnlink, toPath);
  };
  if (const int closeErr = reserved.Close()) {
    unreserve();
    return closeErr;
  }
  if (::rename(fromPath.c_str(), toPath.c_str()) != 0) {
    err = errno;
    unreserve();
    return err;
  }
  ReportOp(FileOp::Kind::kRename, fromPath, 0, {}, toPath);
  return 0;
}

}  // namespace platform
