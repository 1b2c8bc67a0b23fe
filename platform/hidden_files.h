// Files that no one sees until they are whole: an unnamed file where the
// file system has them, otherwise a file under a pending name that no
// directory search shows, renamed into place once complete.
#ifndef KRV_PLATFORM_HIDDEN_FILES_H_
#define KRV_PLATFORM_HIDDEN_FILES_H_

#include <string>

#include "platform/unique_fd.h"

namespace platform {

// The pending name of `name`: the same folder with a "." before the file
// name ("out\server.001" -> "out\.server.001"), so the directory search (and
// so the numbering of replies and the BBS's import) never sees it.
std::string PendingName(const std::string& name);

// How a file is hidden. kUnnamed, the default, uses an unnamed file
// (O_TMPFILE) wherever the file system has them and names it the quickest
// way the process may; tests choose the other ways to take the paths of
// unprivileged users and of file systems without unnamed files.
// kPendingNameReserved takes the path of a file system that has neither
// unnamed files, an exclusive rename (RENAME_NOREPLACE) nor hard links
// (vfat): every one of those calls is refused as such a file system refuses
// it.
enum class HiddenFiles { kUnnamed, kUnnamedLinkedThroughProc, kPendingName, kPendingNameReserved };
void SetHiddenFiles(HiddenFiles way);

// For the file operations of this library:
//
// An unnamed file in `directory`, or a closed owner where the host or its
// file system has none (the caller then uses a pending name). While file
// operations are reported, `reported` is the name it is reported under
// (file_ops_report.h) and its creation is reported.
UniqueFd OpenUnnamed(const std::string& directory, std::string& reported);
// Gives the unnamed file `fd` the name `path`: 0 or the errno. A link never
// replaces an entry (EEXIST). Reported as a link of `reported` to `path`
// and the unlink of `reported`.
int LinkUnnamed(int fd, const std::string& path, const std::string& reported);
// Reports that the unnamed file reported as `reported` is gone unlinked.
void ReportUnnamedDropped(const std::string& reported);

// Renames the closed pending file `fromPath` to `toPath` (host paths)
// without ever replacing an entry (EEXIST): the exclusive rename, else a
// hard link and the removal of the pending name, else, where the file
// system has neither, the name reserved by an exclusive create and the
// pending file renamed onto that empty file. 0 or the errno.
int NamePendingFile(const std::string& fromPath, const std::string& toPath);

}  // namespace platform

#endif  // KRV_PLATFORM_HIDDEN_FILES_H_
