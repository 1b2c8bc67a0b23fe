// The file operations that change what a power cut may leave, reported as
// they are made: the record a power-cut simulator builds its states from.
//
// Nothing is reported until a test installs a sink. Every platform call
// that writes, names, removes, truncates or syncs a file reports the
// operation after the system made it, with host paths as the process used
// them. Without a sink a report costs one test of a flag.
#ifndef KRV_PLATFORM_FILE_OPS_REPORT_H_
#define KRV_PLATFORM_FILE_OPS_REPORT_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

struct FileOp {
  enum class Kind {
    kCreate,    // path made, empty (a name that did not exist)
    kWrite,     // bytes written at offset into the file named path
    kTruncate,  // the file named path cut (or grown) to offset bytes
    kRename,    // path renamed to target, replacing an existing target
    kLink,      // a second name target for the file named path
    kUnlink,    // the name path removed
    kFsync,     // the file (or directory) named path made durable
    kSyncfs,    // everything written before it made durable
  };
  Kind kind = Kind::kWrite;
  std::string path;
  std::string target;
  std::uint64_t offset = 0;
  std::string bytes;
};

using FileOpSink = std::function<void(const FileOp&)>;

namespace detail {
inline bool fileOpsReported = false;  // a sink is installed
void ReportNow(FileOp::Kind kind, std::string_view path, std::uint64_t offset,
               std::string_view bytes, std::string_view target);
}  // namespace detail

// Installs `sink` (an empty one stops the reports); returns the one before.
FileOpSink SetFileOpSink(FileOpSink sink);
// True while a sink is installed: callers skip building a report otherwise.
inline bool FileOpsReported() {
  return detail::fileOpsReported;
}
void ReportFileOp(const FileOp& op);

// Reports one operation when a sink is installed.
inline void ReportOp(FileOp::Kind kind, std::string_view path, std::uint64_t offset = 0,
                     std::string_view bytes = {}, std::string_view target = {}) {
  if (FileOpsReported()) detail::ReportNow(kind, path, offset, bytes, target);
}

// An unnamed file (one that no directory shows until it is linked) is
// reported under a name of its own in its directory: created, written,
// linked to its real name and then unlinked. A power-cut state leaves such
// a name out, as the file system does: an unnamed file never shows.
std::string UnnamedFileName(const std::string& directory);
bool IsUnnamedFileName(std::string_view path);

}  // namespace platform

#endif  // KRV_PLATFORM_FILE_OPS_REPORT_H_
