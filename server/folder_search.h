// The run's directory searches: a folder that cannot be read ends the run
// with its cause, as a file that cannot be read does; it is never taken for
// a folder without files. A folder that does not exist finds nothing.
#ifndef KRV_SERVER_FOLDER_SEARCH_H_
#define KRV_SERVER_FOLDER_SEARCH_H_

#include <string>
#include <vector>

#include "platform/dir_search.h"

namespace krv {

// platform::SearchFiles(pattern)'s files, or the end of the run.
std::vector<platform::FoundFile> FindFilesOrFail(const std::string& pattern);
// The same from the run's kept listings.
std::vector<platform::FoundFile> FindFilesOrFail(platform::DirectoryListings& listings,
                                                 const std::string& pattern);
// platform::SearchHiddenFiles(directory)'s names, or the end of the run.
std::vector<std::string> FindHiddenFilesOrFail(const std::string& directory);

}  // namespace krv

#endif  // KRV_SERVER_FOLDER_SEARCH_H_
