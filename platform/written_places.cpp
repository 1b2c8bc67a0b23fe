// The places written and their flush; see written_places.h.
#include "platform/written_places.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/file_access.h"
#include "platform/file_ops_report.h"
#include "platform/retrying_io.h"
#include "platform/run_end.h"

namespace platform {

namespace {

WrittenPlaces& Places() {
  static WrittenPlaces places;
  return places;
}

}  // namespace

// A name made, linked, renamed or removed: its directory changed.
void NoteEntry(const std::string& path) {
  Places().paths.insert(DirectoryOf(path));
}

// An existing file opened for writing: its own file system may differ.
void NoteFile(const std::string& path) {
  Places().paths.insert(path);
}

namespace {

// The flush of every file system.
void SyncAll() {
  ::sync();
  ReportOp(FileOp::Kind::kSyncfs, {});
}

}  // namespace

void FlushToStableStorage() {
  CheckBreak();
  SyncAll();
}

const WrittenPlaces& PlacesWritten() {
  return Places();
}

void NoteUntrackedWrites() {
  Places().untracked = true;
}

void ForgetPlacesWritten() {
  Places() = WrittenPlaces();
}

void FlushWrittenPlaces() {
  CheckBreak();
  WrittenPlaces& places = Places();
  if (places.untracked) {
    SyncAll();
    places.untracked = false;
    return;
  }
  // The places stay noted: a file kept open (the log, the register) is
  // written again after this flush without being noted again.
  std::vector<dev_t> flushed;
  for (const std::string& path : places.paths) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;
      SyncAll();  // a place that cannot be reached is flushed with all others
      return;
    }
    // What a device or a fifo was given lies on no file system; opening
    // one could have effects of its own.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
    bool seen = false;
    for (const dev_t dev : flushed) seen = seen || dev == st.st_dev;
    if (seen) continue;
    const UniqueFd fd = OpenRetrying(path, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (!fd.IsOpen()) {
      if (errno == ENOENT) continue;
      SyncAll();
      return;
    }
    if (::syncfs(fd.Get()) != 0) Fail(errno, "cannot flush to stable storage", path);
    flushed.push_back(st.st_dev);
  }
  // Every file system written to is flushed; none when nothing was written.
  if (!flushed.empty()) ReportOp(FileOp::Kind::kSyncfs, {});
}

}  // namespace platform
