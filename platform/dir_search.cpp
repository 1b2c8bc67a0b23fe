// The DOS directory search over a host directory.
#include "platform/dir_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/file_access.h"
#include "platform/paths.h"
#include "platform/run_end.h"

namespace platform {
namespace {

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Wildcard match with "*" and "?", ASCII letters folded. Greedy with one
// backtrack point (the last "*"), so it is linear in practice.
bool WildcardMatches(const std::string& mask, std::size_t mask_end, const std::string& name) {
  // `star` is the place of the last "*" in the mask, star_n the end of what it has taken of the
  // name. For "a*c" and "abcc", "a" matches and the star takes nothing (star_n 1). "b" is not "c",
  // so star_n becomes 2; "c" matches but a "c" is left over, so star_n becomes 3 and the last "c"
  // ends both.
  std::size_t m = 0;
  std::size_t n = 0;
  std::size_t star = std::string::npos;
  std::size_t star_n = 0;
  while (n < name.size()) {
    // Tested before the plain comparison: a host name may itself hold a "*", which would otherwise
    // use up the mask's star as a single character.
    if (m < mask_end && mask[m] == '*') {
      star = m++;
      star_n = n;
    } else if (m < mask_end && (mask[m] == '?' || Lower(mask[m]) == Lower(name[n]))) {
      ++m;
      ++n;
    } else if (star != std::string::npos) {
      // An earlier star need not be tried again, since whatever it could take instead, the last
      // star can take as well.
      m = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (m < mask_end && mask[m] == '*') ++m;
  return m == mask_end;
}

// No DOS name holds a "\" or a control byte. Once "\" is mapped to "/", such
// a name could climb out of its directory ("old\..\KRV.SV" beside a
// directory "old"), and a line end in a name would break the reply it is
// listed in.
bool IsDosName(const std::string& name) {
  for (const char c : name) {
    // Without the cast, bytes above 127 would be negative where char is signed and would count as
    // control bytes.
    if (c == '\\' || static_cast<unsigned char>(c) < 32) return false;
  }
  return true;
}

}  // namespace

bool MaskMatches(const std::string& mask, const std::string& name) {
  if (mask == "*" || mask == "*.*") return true;
  if (WildcardMatches(mask, mask.size(), name)) return true;
  // "README.*" finds "README" by matching without its last two characters. The name must have no
  // dot: for "*A.*", the shortened "*A" would otherwise take in "X.A", which has no dot after its
  // "A".
  const bool ends_any_extension = mask.size() >= 2 && mask.compare(mask.size() - 2, 2, ".*") == 0;
  return ends_any_extension && name.find('.') == std::string::npos &&
         WildcardMatches(mask, mask.size() - 2, name);
}

namespace {

struct SplitPattern {
  std::string dir;  // ends in "/", or empty: the current directory
  std::string mask;
};

SplitPattern Split(const std::string& pattern) {
  // The directory keeps its "/" so that "/NAME" searches the root.
  NameParts parts = SplitName(HostPath(pattern), Separators::kHost);
  return {std::move(parts.folder), std::move(parts.rest)};
}

// A directory that is not there: a search of it finds nothing.
bool NoSuchDirectory(int err) {
  return err == ENOENT || err == ENOTDIR;
}

// An entry that is no file to find: gone since it was read, a dangling or
// looping link, or one that leads where this user may not go.
bool NoFileBehind(int err) {
  return err == ENOENT || err == ENOTDIR || err == ELOOP || err == EACCES || err == ENAMETOOLONG;
}

// Calls `visit` with each name in `dir` but "." and "..", and stops at the
// first errno a visit returns. The result is that errno, or the errno of a
// failed open or read, or 0. A visit never returns ENOENT or ENOTDIR (see
// NoFileBehind), so those always mean the directory itself is missing.
template <class Visit>
int EachName(const std::string& dir, Visit visit) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return errno;
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(d);
    if (entry == nullptr) {
      error = errno;  // 0 at the end of the directory
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    error = visit(name);
    if (error != 0) break;
  }
  ::closedir(d);
  return error;
}

// Looks up `path` for a search: 0 with `st` filled, 0 with `found` false for
// an entry that is no file to find, or the errno that ends the search.
int LookUp(const std::string& path, struct stat& st, bool& found) {
  found = ::stat(path.c_str(), &st) == 0;
  if (found || NoFileBehind(errno)) return 0;
  return errno;
}

// The files of `dir` that `mask` matches, sorted by name; only those are
// looked up. Any failure but a missing directory is reported.
FileSearch List(const std::string& dir, const std::string& mask) {
  FileSearch search;
  const int error = EachName(dir, [&](const std::string& name) {
    if (name[0] == '.' || !IsDosName(name) || !MaskMatches(mask, name)) return 0;
    struct stat st;
    bool found = false;
    if (const int err = LookUp(dir + name, st, found); err != 0) return err;
    if (found && S_ISREG(st.st_mode)) {
      search.files.push_back({name, static_cast<std::uint64_t>(st.st_size)});
    }
    return 0;
  });
  if (error != 0) return NoSuchDirectory(error) ? FileSearch{} : FileSearch{error, {}};
  std::sort(search.files.begin(), search.files.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
  return search;
}

}  // namespace

FileSearch SearchFiles(const std::string& pattern) {
  CheckBreak();
  const SplitPattern split = Split(pattern);
  return List(split.dir, split.mask);
}

std::vector<FoundFile> FindFiles(const std::string& pattern) {
  return SearchFiles(pattern).files;
}

FileSearch DirectoryListings::Search(const std::string& pattern) {
  CheckBreak();
  const SplitPattern split = Split(pattern);
  struct stat st;
  // A missing directory finds nothing, and is listed once it exists.
  if (::stat(split.dir.empty() ? "." : split.dir.c_str(), &st) != 0) {
    return NoSuchDirectory(errno) ? FileSearch{} : FileSearch{errno, {}};
  }
  if (!S_ISDIR(st.st_mode)) return {};
  const auto device = static_cast<std::uint64_t>(st.st_dev);
  const auto inode = static_cast<std::uint64_t>(st.st_ino);
  const Listing* kept = nullptr;
  for (const Listing& listing : listings_) {
    if (listing.device == device && listing.inode == inode) kept = &listing;
  }
  if (kept == nullptr) {
    FileSearch all = List(split.dir, "*");
    if (all.error != 0) return all;
    listings_.push_back({device, inode, std::move(all.files)});
    kept = &listings_.back();
  }
  if (split.mask == "*" || split.mask == "*.*") return {0, kept->files};
  FileSearch found;
  for (const FoundFile& file : kept->files) {
    if (MaskMatches(split.mask, file.name)) found.files.push_back(file);
  }
  return found;
}

// Looks at the directory, not the file, so it also works once the file has been deleted.
void DirectoryListings::DropDirectoryOf(const std::string& name) {
  if (listings_.empty()) return;
  struct stat st;
  // Dropping too much costs another listing; keeping a stale one would give wrong answers.
  if (::stat(DirectoryOf(HostPath(name)).c_str(), &st) != 0) {
    DropAll();
    return;
  }
  std::erase_if(listings_, [&](const Listing& listing) {
    return listing.device == static_cast<std::uint64_t>(st.st_dev) &&
           listing.inode == static_cast<std::uint64_t>(st.st_ino);
  });
}

void DirectoryListings::DropDirectory(const DirectoryIdentity& directory) {
  // An unknown identity is device 0 and inode 0, which would normally match no listing and leave
  // the stale one in place.
  if (!directory.known) {
    DropAll();
    return;
  }
  std::erase_if(listings_, [&](const Listing& listing) {
    return listing.device == directory.device && listing.inode == directory.inode;
  });
}

namespace {

DirectoryIdentity IdentityOf(const std::string& hostPath) {
  struct stat st;
  // Anything but a directory gives the default identity, whose `known` is false.
  if (::stat(hostPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

}  // namespace

DirectoryIdentity IdentifyDirectory(const std::string& folder) {
  const std::string dir = HostPath(folder);
  return IdentityOf(dir.empty() ? "." : dir);
}

DirectoryIdentity IdentifyFile(const std::string& name) {
  struct stat st;
  if (::stat(HostPath(name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

DirectoryIdentity IdentifyRealDirectoryOf(const std::string& name) {
  // realpath also follows a link in the last part of the path, so for a linked file the result is
  // the target's directory, not the link's. It gives null when the file is missing.
  char* real = ::realpath(HostPath(name).c_str(), nullptr);
  if (real == nullptr) return {};
  const std::string path = real;
  // realpath allocated this buffer, so it is freed here, after the copy into `path`.
  std::free(real);
  return IdentityOf(DirectoryOf(path));
}

namespace {

// The real path of the folder that `name`'s files lie in; empty when it
// cannot be reached.
std::string RealFolderOf(const std::string& name) {
  std::string folder = SplitName(HostPath(name), Separators::kHost).folder;
  if (folder.empty()) folder = ".";
  char* real = ::realpath(folder.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string path = real;
  std::free(real);
  return path;
}

// Whether `outer` is a folder above the real path `inner` (its parent, the
// parent of that, up to the root).
bool AboveOf(const std::string& inner, const DirectoryIdentity& outer) {
  std::string path = inner;
  while (path.size() > 1) {
    path = DirectoryOf(path);
    if (IdentityOf(path) == outer) return true;
  }
  return false;
}

}  // namespace

FolderRelation RelateFolders(const std::string& first, const std::string& second) {
  const std::string a = RealFolderOf(first);
  const std::string b = RealFolderOf(second);
  if (a.empty() || b.empty()) return FolderRelation::kUnknown;
  const DirectoryIdentity idA = IdentityOf(a);
  const DirectoryIdentity idB = IdentityOf(b);
  if (!idA.known || !idB.known) return FolderRelation::kUnknown;
  if (idA == idB) return FolderRelation::kSame;
  if (AboveOf(a, idB)) return FolderRelation::kInside;
  if (AboveOf(b, idA)) return FolderRelation::kHolds;
  return FolderRelation::kApart;
}

DirectoryNames AllNames(const std::string& directory) {
  CheckBreak();
  DirectoryNames result;
  result.error = EachName(HostPath(directory), [&](const std::string& name) {
    result.names.push_back(name);
    return 0;
  });
  return result;
}

HiddenFileSearch SearchHiddenFiles(const std::string& directory) {
  CheckBreak();
  const std::string dir = HostPath(directory);
  HiddenFileSearch search;
  const int error = EachName(dir, [&](const std::string& name) {
    if (name[0] != '.') return 0;
    struct stat st;
    bool found = false;
    if (const int err = LookUp(dir + name, st, found); err != 0) return err;
    if (found && S_ISREG(st.st_mode)) search.names.push_back(name);
    return 0;
  });
  if (error != 0) return NoSuchDirectory(error) ? HiddenFileSearch{} : HiddenFileSearch{error, {}};
  std::sort(search.names.begin(), search.names.end());
  return search;
}

std::vector<std::string> FindHiddenFiles(const std::string& directory) {
  return SearchHiddenFiles(directory).names;
}

}  // namespace platform
