// The file operations of a journal: whole reads, appends made durable,
// writes at an offset, renames and removals that may be repeated, and the
// flush of a set of places. Each may be called again after an interruption
// with the same arguments and leaves the same result (except AppendAndSync,
// whose record the reader tells from a torn one).
//
// Names are the programs' own and mapped with HostPath. Every operation
// gives 0 or the errno of the failed step and never ends the run: what a
// failure means is the caller's decision. Each change is reported to the
// file-operation sink (platform/file_ops_report.h).
#ifndef KRV_PLATFORM_DURABLE_OPS_H_
#define KRV_PLATFORM_DURABLE_OPS_H_

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "platform/paths.h"

namespace platform {

// The whole file into `out`; ENOENT when it is missing.
[[nodiscard]] int ReadWholeFile(const std::string& name, std::string& out);
// Up to `size` bytes from `offset` into `out` (fewer at the end of the file).
[[nodiscard]] int ReadFilePart(const std::string& name, std::uint64_t offset, std::size_t size,
                               std::string& out);
[[nodiscard]] int FileLength(const std::string& name, std::uint64_t& length);

// Appends `bytes` and brings them to stable storage before returning. A
// file that is created here has its directory entry flushed too.
[[nodiscard]] int AppendAndSync(const std::string& name, const std::string& bytes);

// Writes `bytes` at `offset` (the file is created when missing); with
// `cutAfter` the file then ends right after them. No sync.
[[nodiscard]] int WriteAt(const std::string& name, std::uint64_t offset, const std::string& bytes,
                          bool cutAfter);

// Bytes to write at an offset of a file.
struct FilePiece {
  std::uint64_t offset = 0;
  std::string_view bytes;
};

// WriteAt of each piece in turn, the file opened once for all of them.
[[nodiscard]] int WritePiecesAt(const std::string& name, std::span<const FilePiece> pieces);

// Renames `from` to `to` unless that was done already: nothing happens
// when `from` is missing or an entry `to` exists (then `from` stays), and
// neither is an error. Never replaces.
[[nodiscard]] int RenameIfAbsent(const std::string& from, const std::string& to);

// Removes `name`; a name already gone is no error.
[[nodiscard]] int RemoveIfPresent(const std::string& name);

// Writes `bytes` under `pending`, flushes it, renames it over `name` and
// flushes the directory: afterwards `name` is the new bytes on stable
// storage, and at no moment is it missing or partial.
[[nodiscard]] int ReplaceAndSync(const std::string& name, const std::string& pending,
                                 const std::string& bytes);

// Brings to stable storage everything written on the file systems that
// `places` (files or directories) lie on: one syncfs per file system. A
// place that does not exist is skipped.
[[nodiscard]] int SyncPlaces(const std::set<std::string>& places);

}  // namespace platform

#endif  // KRV_PLATFORM_DURABLE_OPS_H_
