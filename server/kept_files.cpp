// The templates, the register index, the listings and the reply names kept
// for a run (see kept_files.h).
#include "server/kept_files.h"

#include <algorithm>

#include "platform/dir_search.h"
#include "platform/paths.h"
#include "platform/text_reader.h"
#include "server/reply_numbers.h"

namespace krv {

namespace {

// The folder part of a DOS-style path: up to and including its last "\" or
// "/"; empty for a bare name, which is in the station folder.
std::string FolderPart(const std::string& name) {
  return platform::SplitName(name).folder;
}

// The directory of `folder`, identified once per spelling while nothing
// kept is dropped.
platform::DirectoryIdentity FolderIdentity(RunFiles& files, const std::string& folder) {
  for (const auto& [spelling, identity] : files.changedFolders) {
    if (spelling == folder) return identity;
  }
  const platform::DirectoryIdentity identity = platform::IdentifyDirectory(folder);
  if (identity.known) files.changedFolders.emplace_back(folder, identity);
  return identity;
}

void DropTemplates(RunFiles& files) {
  files.keptTemplates.clear();
  files.templateFolders.clear();
}

}  // namespace

int KeptTemplate(RunFiles& files, const std::string& name,
                 std::shared_ptr<const TemplateLines>& lines) {
  auto found = files.keptTemplates.find(name);
  if (found != files.keptTemplates.end()) {
    lines = found->second;
    return 0;
  }
  platform::TextReader reader;
  if (const int err = reader.Open(name)) return err;
  auto read = std::make_shared<TemplateLines>();
  while (!reader.AtEnd()) read->push_back(reader.ReadLine());
  reader.Close();
  lines = read;
  files.keptTemplates.emplace(name, std::move(read));
  if (files.templateFolders.empty()) files.templateFolders.push_back(FolderIdentity(files, ""));
  const platform::DirectoryIdentity real = platform::IdentifyRealDirectoryOf(name);
  if (std::find(files.templateFolders.begin(), files.templateFolders.end(), real) ==
      files.templateFolders.end()) {
    files.templateFolders.push_back(real);
  }
  return 0;
}

void DropKeptFiles(RunFiles& files) {
  DropTemplates(files);
  files.registerIndex.Drop();
  files.listings.DropAll();
  files.replyNumbers.namesKnown = false;
  files.changedFolders.clear();
  // LEDGER.SV too: read again, with what the message staged.
  files.ledger.loaded = false;
}

void NoteRunChange(RunFiles& files, const std::string& name, RunChange change) {
  const std::string folder = FolderPart(name);
  const platform::DirectoryIdentity identity = FolderIdentity(files, folder);
  // A folder that cannot be told could be any of them.
  if (!identity.known) {
    DropKeptFiles(files);
    return;
  }
  files.listings.DropDirectory(identity);
  const bool stationFolder = folder.empty() || identity == FolderIdentity(files, "");
  if (stationFolder || std::find(files.templateFolders.begin(), files.templateFolders.end(),
                                 identity) != files.templateFolders.end()) {
    DropTemplates(files);
    // A new name replaces nothing, so only a deletion can change the register.
    if (change == RunChange::kDeleted) files.registerIndex.Drop();
  }
  ReplyNumbers& numbers = files.replyNumbers;
  if (numbers.namesKnown && identity == numbers.folder) {
    EnterReplyName(numbers, name.substr(folder.size()), change == RunChange::kMade);
  }
}

}  // namespace krv
