// Tests of the directory search and its mask rules.
#include "platform/dir_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "testkit/dir_fault.h"
#include "testkit/scratch.h"

namespace {

using krv::testkit::ScopedCwd;
using krv::testkit::ScratchDir;

TEST(MaskMatches, Table) {
  const struct {
    const char* mask;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "README", true},
      {"*", "a.b.c", true},
      {"*.*", "README", true},
      {"*.*", "A.TXT", true},
      {"*.TXT", "a.txt", true},
      {"*.txt", "A.TXT", true},
      {"*.TXT", "A.TXTX", false},
      {"*.TXT", "TXT", false},
      {"READ*.*", "README", true},
      {"READ*.*", "README.1ST", true},
      {"READ*.*", "READ", true},
      {"READ*.*", "REDME", false},
      {"A.*", "A", true},
      {"A.*", "AB", false},
      {"A.*", "A.", true},
      {"?.TXT", "A.TXT", true},
      {"?.TXT", ".TXT", false},
      {"?.TXT", "AB.TXT", false},
      {"SYSOP.???", "SYSOP.000", true},
      {"SYSOP.???", "SYSOP.00", false},
      {"*A*B", "xxAyyAzzB", true},
      {"*A*B", "xxAyyBzz", false},
      {"a*b*c", "abc", true},
      {"exact", "EXACT", true},
      {"exact", "exact1", false},
      {"", "", true},
      {"", "a", false},
      {"**", "", true},
      {"\xe9*", "\xe9t\xe9", true},
      {"\xc9", "\xe9", false},  // only ASCII letters fold
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::MaskMatches(c.mask, c.name), c.match) << c.mask << " / " << c.name;
  }
}

class FindFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("b.txt", "bb");
    dir_.Write("A.TXT", "a");
    dir_.Write("a.txt", "aaa");
    dir_.Write("README", "readme");
    dir_.Write(".hidden.txt", "h");
    dir_.Write("other.dat", "o");
    ::mkdir((dir_ / "sub.txt").c_str(), 0755);
    ASSERT_EQ(::symlink("b.txt", (dir_ / "link.txt").c_str()), 0);
    ASSERT_EQ(::symlink("sub.txt", (dir_ / "dirlink.txt").c_str()), 0);
    ASSERT_EQ(::symlink("missing", (dir_ / "dead.txt").c_str()), 0);
    ::mkfifo((dir_ / "fifo.txt").c_str(), 0644);
  }
  static std::vector<std::string> Names(const std::vector<platform::FoundFile>& found) {
    std::vector<std::string> names;
    for (const auto& f : found) names.push_back(f.name);
    return names;
  }
  ScratchDir dir_;
};

TEST_F(FindFilesTest, RegularFilesOnlySortedByBytes) {
  const auto found = platform::FindFiles(dir_ / "*.TXT");
  EXPECT_EQ(Names(found), (std::vector<std::string>{"A.TXT", "a.txt", "b.txt", "link.txt"}));
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[1].size, 3u);
  EXPECT_EQ(found[3].size, 2u);  // the size of the file the link names
  EXPECT_EQ(
      Names(platform::FindFiles(dir_ / "*.*")),
      (std::vector<std::string>{"A.TXT", "README", "a.txt", "b.txt", "link.txt", "other.dat"}));
  EXPECT_EQ(Names(platform::FindFiles(dir_ / "read*.*")), std::vector<std::string>{"README"});
}

// A folder that is not there finds nothing; one that cannot be read is a
// failure with its errno, never a folder without files, for each search.
TEST_F(FindFilesTest, AFolderThatCannotBeReadIsAFailureNotAnEmptyFolder) {
  ::mkdir((dir_ / "area").c_str(), 0755);
  dir_.Write("area/README.TXT", "r");
  dir_.Write("area/.pending", "p");
  ASSERT_EQ(::symlink("loop", (dir_ / "loop").c_str()), 0);
  const std::string area = dir_ / "area/";
  const struct {
    const char* name;
    std::string folder;  // ends in "/"
    int openError;       // injected on its open
    int readError;       // injected on its first read
    int error;           // what each search reports
    bool finds;          // README.TXT and .pending are found
  } cases[] = {
      {"readable", area, 0, 0, 0, true},
      {"missing", dir_ / "nothere/", 0, 0, 0, false},
      {"a file on the way", dir_ / "README/", 0, 0, 0, false},
      {"a link loop", dir_ / "loop/", 0, 0, ELOOP, false},
      {"EIO on the open", area, EIO, 0, EIO, false},
      {"EACCES on the open", area, EACCES, 0, EACCES, false},
      {"EIO on a read", area, 0, EIO, EIO, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    krv::testkit::DirectoryFault fault(c.folder, c.openError, c.readError);
    const platform::FileSearch search = platform::SearchFiles(c.folder + "*.TXT");
    EXPECT_EQ(search.error, c.error);
    EXPECT_EQ(Names(search.files),
              c.finds ? std::vector<std::string>{"README.TXT"} : std::vector<std::string>{});
    platform::DirectoryListings listings;
    const platform::FileSearch kept = listings.Search(c.folder + "*.*");
    EXPECT_EQ(kept.error, c.error);
    EXPECT_EQ(kept.files.size(), c.finds ? 1u : 0u);
    const platform::HiddenFileSearch hidden = platform::SearchHiddenFiles(c.folder);
    EXPECT_EQ(hidden.error, c.error);
    EXPECT_EQ(hidden.names,
              c.finds ? std::vector<std::string>{".pending"} : std::vector<std::string>{});
  }
  // A failure is not kept: the folder is listed again once it reads.
  platform::DirectoryListings listings;
  {
    krv::testkit::DirectoryFault fault(area, EIO);
    EXPECT_EQ(listings.Search(area + "*.*").error, EIO);
  }
  EXPECT_EQ(Names(listings.Find(area + "*.*")), std::vector<std::string>{"README.TXT"});
}

// Folders are compared by what they are, whatever spells them: a prefix's
// folder is up to its last separator, and links are resolved.
TEST(RelateFolders, ByIdentityNotByText) {
  ScratchDir dir;
  for (const char* folder : {"a", "a/b", "a/b/c", "d"}) ::mkdir((dir / folder).c_str(), 0755);
  ASSERT_EQ(::symlink("a/b", (dir / "link").c_str()), 0);
  ScopedCwd cwd(dir.path());
  using R = platform::FolderRelation;
  const struct {
    const char* first;
    const char* second;
    R relation;
  } cases[] = {
      {"a/b/", "a\\b\\", R::kSame},    {"a/b/", "link/", R::kSame},
      {"a/b/x_", "a/./b/", R::kSame},  // a prefix's files lie in its folder
      {"a/b/c/", "a/", R::kInside},    {"link/c/", "a/b/", R::kInside},
      {"a/", "link/c/", R::kHolds},    {"a/", "", R::kInside},  // the current folder
      {"vac.in", "a/", R::kHolds},     {"a/b/", "d/", R::kApart},
      {"missing/", "a/", R::kUnknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::RelateFolders(c.first, c.second), c.relation)
        << c.first << " / " << c.second;
  }
}

TEST_F(FindFilesTest, DirectoryParts) {
  // Backslashes are mapped; an empty directory part is the current one.
  EXPECT_EQ(Names(platform::FindFiles(dir_.path() + "\\?.dat")), std::vector<std::string>{});
  EXPECT_EQ(Names(platform::FindFiles(dir_.path() + "\\other.*")),
            std::vector<std::string>{"other.dat"});
  {
    ScopedCwd cwd(dir_.path());
    EXPECT_EQ(Names(platform::FindFiles("B.*")), std::vector<std::string>{"b.txt"});
    EXPECT_EQ(Names(platform::FindFiles(".\\b.*")), std::vector<std::string>{"b.txt"});
  }
  EXPECT_TRUE(platform::FindFiles(dir_ / "missing/*.*").empty());
  EXPECT_TRUE(platform::FindFiles(dir_ / "b.txt/*").empty());  // a file, not a directory
}

// The kept listings answer every mask as FindFiles does at the time of the
// listing, under any spelling of the directory, until dropped: all at once,
// or the one directory that holds a file.
TEST_F(FindFilesTest, KeptListingsAnswerAsFindFilesUntilDropped) {
  platform::DirectoryListings listings;
  const char* masks[] = {"*.TXT", "*.*", "*", "read*.*", "?.txt", "A.*", "none"};
  for (const char* mask : masks) {
    EXPECT_EQ(Names(listings.Find(dir_ / mask)), Names(platform::FindFiles(dir_ / mask))) << mask;
  }
  const auto sized = listings.Find(dir_.path() + "\\b.*");
  ASSERT_EQ(sized.size(), 1u);
  EXPECT_EQ(sized[0].size, 2u);

  dir_.Write("new.txt", "n");
  ScratchDir other;
  other.Write("x.txt", "x");
  EXPECT_EQ(Names(listings.Find(dir_ / "new.*")), std::vector<std::string>{});  // the copy
  EXPECT_EQ(Names(listings.Find(other / "*.*")), std::vector<std::string>{"x.txt"});
  {
    ScopedCwd cwd(dir_.path());
    EXPECT_EQ(Names(listings.Find(".\\new.*")), std::vector<std::string>{});  // the same directory
  }
  other.Write("y.txt", "y");
  listings.DropDirectoryOf(dir_ / "new.txt");
  EXPECT_EQ(Names(listings.Find(dir_ / "new.*")), std::vector<std::string>{"new.txt"});
  EXPECT_EQ(Names(listings.Find(other / "*.*")), std::vector<std::string>{"x.txt"});
  listings.DropAll();
  EXPECT_EQ(Names(listings.Find(other / "*.*")), (std::vector<std::string>{"x.txt", "y.txt"}));

  // A missing directory finds nothing, and is found once it is made.
  EXPECT_TRUE(listings.Find(dir_ / "later/*.*").empty());
  ::mkdir((dir_ / "later").c_str(), 0755);
  dir_.Write("later/z.txt", "z");
  EXPECT_EQ(Names(listings.Find(dir_ / "later/*.*")), std::vector<std::string>{"z.txt"});
  EXPECT_TRUE(listings.Find(dir_ / "b.txt/*").empty());  // a file, not a directory
}

// A directory is known by its identity, whatever spelling names it; the
// real directory of a file is the one its links lead to.
TEST_F(FindFilesTest, DirectoriesAreToldApartByIdentity) {
  const platform::DirectoryIdentity here = platform::IdentifyDirectory(dir_.path() + "/");
  ASSERT_TRUE(here.known);
  EXPECT_EQ(platform::IdentifyDirectory(dir_.path() + "\\sub.txt\\..\\"), here);
  EXPECT_EQ(platform::IdentifyDirectory(dir_ / "dirlink.txt/"),
            platform::IdentifyDirectory(dir_ / "sub.txt/"));
  EXPECT_FALSE(platform::IdentifyDirectory(dir_ / "missing/").known);
  {
    ScopedCwd cwd(dir_.path());
    EXPECT_EQ(platform::IdentifyDirectory(""), here);
  }
  dir_.Write("sub.txt/t.txt", "t");
  ASSERT_EQ(::symlink("sub.txt/t.txt", (dir_ / "T.SV").c_str()), 0);
  EXPECT_EQ(platform::IdentifyRealDirectoryOf(dir_ / "T.SV"),
            platform::IdentifyDirectory(dir_ / "sub.txt/"));
  EXPECT_EQ(platform::IdentifyRealDirectoryOf(dir_ / "b.txt"), here);
  EXPECT_FALSE(platform::IdentifyRealDirectoryOf(dir_ / "dead.txt").known);

  platform::DirectoryListings listings;
  EXPECT_EQ(Names(listings.Find(dir_ / "new.*")), std::vector<std::string>{});
  dir_.Write("new.txt", "n");
  listings.DropDirectory(platform::IdentifyDirectory(dir_ / "sub.txt/"));  // another one
  EXPECT_EQ(Names(listings.Find(dir_ / "new.*")), std::vector<std::string>{});
  listings.DropDirectory(here);
  EXPECT_EQ(Names(listings.Find(dir_ / "new.*")), std::vector<std::string>{"new.txt"});
  dir_.Write("new2.txt", "n");
  listings.DropDirectory(platform::DirectoryIdentity());  // not known: every one
  EXPECT_EQ(Names(listings.Find(dir_ / "new*.*")),
            (std::vector<std::string>{"new.txt", "new2.txt"}));
}

// AllNames: every entry NameInUse would find, of any kind, hidden ones too.
TEST_F(FindFilesTest, AllNamesHoldsEntriesOfEveryKind) {
  platform::DirectoryNames all = platform::AllNames(dir_.path() + "/");
  EXPECT_EQ(all.error, 0);
  std::sort(all.names.begin(), all.names.end());
  EXPECT_EQ(all.names, (std::vector<std::string>{".hidden.txt", "A.TXT", "README", "a.txt", "b.txt",
                                                 "dead.txt", "dirlink.txt", "fifo.txt", "link.txt",
                                                 "other.dat", "sub.txt"}));
  {
    ScopedCwd cwd(dir_.path());
    EXPECT_EQ(platform::AllNames("").names.size(), all.names.size());
  }
  EXPECT_EQ(platform::AllNames(dir_ / "missing\\").error, ENOENT);
}

// Names no DOS directory can hold are never found, whatever the mask: a "\"
// would climb out of the directory once mapped, a control byte would put a
// line end or worse into a listing.
TEST(FindFiles, NeverFindsNamesWithBackslashOrControlBytes) {
  ScratchDir dir;
  ::mkdir((dir / "old").c_str(), 0755);
  const std::string names[] = {
      "old\\..\\KRV.SV", "KRV\\SV",   "\\",      "LINE\nFEED.TXT", "CR\rLF.TXT",
      "TAB\t.TXT",       "\x01START", "END\x1f", "ESC\x1b[2J.TXT",
  };
  for (const auto& name : names) dir.Write(name, "x");
  dir.Write("KEPT.TXT", "k");
  dir.Write("SPACE NAME.TXT", "s");  // a blank and bytes from 127 up are ordinary
  dir.Write("DEL\x7f\xe9.TXT", "d");
  for (const char* mask : {"*", "*.*", "OLD*", "*KRV*", "*.TXT", "?*"}) {
    for (const auto& f : platform::FindFiles(dir / mask)) {
      EXPECT_TRUE(f.name == "KEPT.TXT" || f.name == "SPACE NAME.TXT" || f.name == "DEL\x7f\xe9.TXT")
          << mask << " found " << f.name;
    }
  }
  EXPECT_EQ(platform::FindFiles(dir / "*").size(), 3u);
}

}  // namespace
