// The run's directory searches, each failure an end of the run.
#include "server/folder_search.h"

#include <utility>

#include "platform/paths.h"
#include "server/or_fail.h"

namespace krv {

namespace {

// The folder part of a search pattern, as the cause names it.
std::string FolderOfPattern(const std::string& pattern) {
  const std::string folder = platform::SplitName(pattern).folder;
  return folder.empty() ? std::string(".") : folder;
}

std::vector<platform::FoundFile> FilesOrFail(platform::FileSearch search,
                                             const std::string& pattern) {
  OrFail(search.error, "cannot search the folder", FolderOfPattern(pattern));
  return std::move(search.files);
}

}  // namespace

std::vector<platform::FoundFile> FindFilesOrFail(const std::string& pattern) {
  return FilesOrFail(platform::SearchFiles(pattern), pattern);
}

std::vector<platform::FoundFile> FindFilesOrFail(platform::DirectoryListings& listings,
                                                 const std::string& pattern) {
  return FilesOrFail(listings.Search(pattern), pattern);
}

std::vector<std::string> FindHiddenFilesOrFail(const std::string& directory) {
  platform::HiddenFileSearch search = platform::SearchHiddenFiles(directory);
  OrFail(search.error, "cannot search the folder", directory.empty() ? "." : directory);
  return std::move(search.names);
}

}  // namespace krv
