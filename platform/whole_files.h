// Operations on files by name, each done whole in one call: the existence
// test, delete, rename, copy, and writes of a whole file's bytes.
//
// Names are the programs' own (DOS style); each operation maps them with
// HostPath. Operations that return `int` give 0 on success or the errno of
// the failure and leave the decision to the caller (usually Fail).
//
// Read-only emulation: a regular file whose owner write bit is clear is
// read-only for every user, root included. Opening it for writing, creating
// a file over it and deleting it fail with EACCES.
#ifndef KRV_PLATFORM_WHOLE_FILES_H_
#define KRV_PLATFORM_WHOLE_FILES_H_

#include <string>

namespace platform {

// True when `name` is a regular file (links followed) that is not read-only
// and opens for reading and writing. Directories never exist as files.
// Leaves no error behind and no file open.
bool FileOpensReadWrite(const std::string& name);

[[nodiscard]] int DeleteFile(const std::string& name);
// Renames `from` to `to`, replacing an existing `to` (not a read-only one).
[[nodiscard]] int RenameFile(const std::string& from, const std::string& to);
// Renames `from` to `to` only when no entry of that name exists: EEXIST
// when one does. Never replaces, also where the file system refuses an
// exclusive rename (then the file is linked under `to` and unlinked).
[[nodiscard]] int RenameNoReplace(const std::string& from, const std::string& to);
// True when the directory holds an entry `name` of any kind: a file, a
// directory, a link (also a dangling one). Hidden names included.
bool NameInUse(const std::string& name);
// Copies the bytes of `from` into a new file `to` (created or emptied).
[[nodiscard]] int CopyFile(const std::string& from, const std::string& to);
// Copies the bytes of `from` into a file that no one sees until it is
// whole, then gives it the name `to`, as TextWriter::CreateHidden and
// CloseAs do (hidden_files.h): an unnamed file where the file system has them, otherwise
// the file `pending` (created or emptied), renamed into place. Never
// replaces: EEXIST when an entry `to` exists. After a failure nothing is
// under `to`; a pending file may be left for the caller to remove.
[[nodiscard]] int CopyFileHidden(const std::string& from, const std::string& to,
                                 const std::string& pending);

// Writes `bytes` as the whole file `name` (created, or an existing one
// emptied first). 0 or the errno of the failed step; never ends the run.
[[nodiscard]] int WriteWholeFile(const std::string& name, const std::string& bytes);

// Creates the empty file `name`, never one that exists (EEXIST then). 0 or
// the errno of the failed step; never ends the run.
[[nodiscard]] int CreateEmptyFileExclusive(const std::string& name);

// Writes `bytes` at the end of `name` (created when missing; EACCES for a
// read-only one). 0 or the errno of the failed step; never ends the run.
[[nodiscard]] int AppendToFile(const std::string& name, const std::string& bytes);

// Writes `bytes` under `pending` (a name beside `name` that no search sees),
// flushes it to stable storage and renames it to `name`, replacing an
// existing `name` that is not read-only (EACCES as for a create). So `name`
// is never seen empty or partial. 0 or the errno of the failed step, after
// which the pending file is removed and `name` is as it was; never ends the
// run. Unlike RenameFile, meant to replace: for a file whose older copy is
// worth nothing once a new one is written.
[[nodiscard]] int ReplaceWholeFile(const std::string& name, const std::string& pending,
                                   const std::string& bytes);

// Gives `to` the permission bits of `from` (for a file that replaces it).
[[nodiscard]] int CopyPermissions(const std::string& from, const std::string& to);

}  // namespace platform

#endif  // KRV_PLATFORM_WHOLE_FILES_H_
