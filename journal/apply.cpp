// Applying a record's effects; see apply.h.
#include "journal/apply.h"

#include <cerrno>
#include <vector>

#include "platform/durable_ops.h"
#include "platform/paths.h"

namespace krv {

int ApplyEffects(const JournalEffects& fx, std::set<std::string>& touched) {
  // Renames first: a held file is removed only once its copy is in place.
  for (const JournalRename& r : fx.renames) {
    if (const int err = platform::RenameIfAbsent(r.pending, r.final)) return err;
    touched.insert(platform::DirectoryOfName(r.pending));
    touched.insert(platform::DirectoryOfName(r.final));
  }
  // The writes come sorted by file: each file is opened once.
  std::vector<platform::FilePiece> pieces;
  for (std::size_t first = 0; first < fx.writes.size();) {
    const std::string& file = fx.writes[first].file;
    pieces.clear();
    std::size_t end = first;
    for (; end < fx.writes.size() && fx.writes[end].file == file; ++end) {
      pieces.push_back({fx.writes[end].offset, fx.writes[end].bytes});
    }
    if (const int err = platform::WritePiecesAt(file, pieces)) return err;
    touched.insert(file);
    first = end;
  }
  if (!fx.logBytes.empty()) {
    // Lines written after the bytes (the cause of a failed run) stay when
    // the bytes are already there.
    std::string there;
    int err = platform::ReadFilePart(fx.logName, fx.logOffset, fx.logBytes.size(), there);
    if (err == ENOENT) err = 0;
    if (err != 0) return err;
    if (there != fx.logBytes) {
      if (const int werr = platform::WriteAt(fx.logName, fx.logOffset, fx.logBytes, true)) {
        return werr;
      }
    }
    touched.insert(fx.logName);
  }
  for (const std::string& name : fx.removals) {
    if (const int err = platform::RemoveIfPresent(name)) return err;
    touched.insert(platform::DirectoryOfName(name));
  }
  return 0;
}

}  // namespace krv
