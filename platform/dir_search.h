// The directory search of DOS on a host file system.
#ifndef KRV_PLATFORM_DIR_SEARCH_H_
#define KRV_PLATFORM_DIR_SEARCH_H_

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct FoundFile {
  std::string name;  // the name within its directory
  std::uint64_t size = 0;
};

// A directory as the system knows it (device and inode), whatever path
// names it; `known` is false when it could not be reached.
struct DirectoryIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool known = false;
  bool operator==(const DirectoryIdentity&) const = default;
};

// The directory `folder` (a DOS-style folder name; empty: the current one).
DirectoryIdentity IdentifyDirectory(const std::string& folder);
// The regular file `name` (a DOS-style path, links followed) by the same
// pair of device and inode; not known when it is no file that can be
// reached. Two names with one identity name the same file.
DirectoryIdentity IdentifyFile(const std::string& name);
// The directory that really holds the file `name` (a DOS-style path) once
// every link on the way is followed; not known when the file is missing.
DirectoryIdentity IdentifyRealDirectoryOf(const std::string& name);

// A directory search: the files found, or the errno of the failure that
// kept the directory from being read (0: none). A directory that does not
// exist (ENOENT, or ENOTDIR for a file on the way) is no failure: it finds
// nothing. Every other failure (EIO, EACCES, ELOOP, EMFILE, ...) is one,
// never "no file", and `files` is then empty.
struct FileSearch {
  int error = 0;
  std::vector<FoundFile> files;
};

// How the folders of two DOS-style names lie: the folder a name's files lie
// in is everything up to its last separator ("spool\" and "spool\x" lie
// in spool/, "vac.in" in the current one). Told by identity (device and
// inode) once every link is resolved, never by the text.
enum class FolderRelation {
  kUnknown,  // either folder cannot be reached
  kApart,
  kSame,
  kInside,  // the first lies inside the second, at any depth
  kHolds,   // the second lies inside the first
};
FolderRelation RelateFolders(const std::string& first, const std::string& second);

// `pattern` is a DOS-style name: after HostPath it is split at its last "/"
// into a directory (empty: the current one) and a mask. Finds regular files
// only (links followed), never a name that begins with "." or holds "\" or a
// byte from 0 to 31; sorted by name in byte order. A missing directory finds
// nothing. An entry that cannot be looked up because it is gone, is a
// dangling or looping link or leads where this user may not go is no file.
FileSearch SearchFiles(const std::string& pattern);
// SearchFiles' files, a failure finding nothing: for a caller to whom a
// folder that cannot be read is an empty one.
std::vector<FoundFile> FindFiles(const std::string& pattern);

// A run's kept copies of directory listings: each directory is listed once
// (every file FindFiles could find there, with its size), and later
// searches with any mask are answered from the copy, in the same order and
// with the same results as FindFiles, with no system call but one stat of
// the directory. Directories are told apart by the system's identity
// (device and inode), so another spelling of a path is the same directory.
//
// Sound only while nothing changes the directories listed: the owner drops
// the copies after anything that may have (DropAll), or the one copy of a
// directory in which it made, replaced or deleted a file itself
// (DropDirectoryOf). A missing directory is not kept: one made later is
// found without a drop.
class DirectoryListings {
 public:
  // SearchFiles(pattern), from the kept listing of the pattern's
  // directory; a failure is never kept.
  FileSearch Search(const std::string& pattern);
  // Search's files, a failure finding nothing.
  std::vector<FoundFile> Find(const std::string& pattern) { return Search(pattern).files; }
  // Forgets every kept listing: the next search of each lists it anew.
  void DropAll() { listings_.clear(); }
  // Forgets the listing of the directory that holds the file `name` (a
  // DOS-style path), when one is kept; every listing when that directory
  // cannot be told. Costs nothing while no listing is kept.
  void DropDirectoryOf(const std::string& name);
  // Forgets the listing of the directory `directory`; every listing when it
  // is not known.
  void DropDirectory(const DirectoryIdentity& directory);

 private:
  struct Listing {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::vector<FoundFile> files;  // sorted by name
  };
  std::vector<Listing> listings_;  // a run lists few directories
};

// The names in `directory` (a DOS-style folder name ending in its
// separator; empty: the current one) that begin with "." and are regular
// files (links followed): the hidden names that FindFiles never finds.
// Sorted in byte order; a missing directory finds nothing, and a failure
// to read it is its errno, as for SearchFiles.
struct HiddenFileSearch {
  int error = 0;
  std::vector<std::string> names;
};
HiddenFileSearch SearchHiddenFiles(const std::string& directory);
// SearchHiddenFiles' names, a failure finding nothing.
std::vector<std::string> FindHiddenFiles(const std::string& directory);

// Every entry of `directory` (a DOS-style folder name ending in its
// separator; empty: the current one) but "." and "..": files, directories,
// links (dangling ones too) and hidden names alike, exactly the names for
// which NameInUse is true there, in no particular order. One read of the
// directory, for a caller that would otherwise test names one by one.
struct DirectoryNames {
  int error = 0;  // 0, or the errno of the failed open or read
  std::vector<std::string> names;
};
DirectoryNames AllNames(const std::string& directory);

// The mask rules of the search: ASCII letters match without regard to case,
// "*" matches any run (also an empty one), "?" exactly one character; "*" and
// "*.*" match every name; a mask ending in ".*" also matches the name without
// any dot.
bool MaskMatches(const std::string& mask, const std::string& name);

}  // namespace platform

#endif  // KRV_PLATFORM_DIR_SEARCH_H_
