// The clean-up at the start of a run (see restart_cleanup.h).
#include "server/restart_cleanup.h"

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/dir_search.h"
#include "platform/file_info.h"
#include "platform/hidden_files.h"
#include "platform/paths.h"
#include "server/folder_search.h"
#include "server/or_fail.h"
#include "server/reply_numbers.h"
#include "support/file_exists.h"
#include "support/fixed_names.h"

namespace krv {

namespace {

// The numbers the journal says a run may have made names under in
// `outputDir`, or nothing when it does not say (every name may be one).
const std::bitset<65536>* NumbersMayBeMade(const Journal& journal, const std::string& outputDir) {
  if (!journal.RepliesTabled(outputDir)) return nullptr;
  const std::optional<std::bitset<65536>>& mayMake = journal.ReplyTable()->mayMake;
  return mayMake ? &*mayMake : nullptr;
}

bool MayBeMade(const std::bitset<65536>* mayMake, const std::vector<std::size_t>& bits) {
  return mayMake == nullptr || std::any_of(bits.begin(), bits.end(), [mayMake](std::size_t bit) {
           return mayMake->test(bit);
         });
}

}  // namespace

void RemovePendingReplies(const std::string& outputDir, Journal& journal) {
  // The output directory is a prefix: what follows its last separator
  // begins every reply's file name.
  const ReplyStem split = SplitReplyPrefix(outputDir);
  const std::string& folder = split.folder;
  const std::bitset<65536>* mayMake = NumbersMayBeMade(journal, outputDir);
  for (const std::string& name : FindHiddenFilesOrFail(folder)) {
    if (!IsPendingReplyName(name, split.stem)) continue;
    // A name no run of this station made (the sysop's) stays.
    if (!MayBeMade(mayMake,
                   ReplyNumberBits(std::string_view(name).substr(split.stem.size() + 1)))) {
      continue;
    }
    // On a file system with neither an exclusive rename nor hard links the
    // reply's name is reserved by an empty file before the pending one is
    // renamed onto it; an end between the two leaves that empty file. It
    // goes first, so that it never stays without its pending reply.
    const std::string reserved = folder + name.substr(1);
    const platform::EntryInfo info = platform::Inspect(reserved);
    if (info.kind == platform::EntryKind::kFile && info.size == 0) DeleteOrFail(reserved);
    DeleteOrFail(folder + name);
    journal.NotePlace(folder);  // durable before the journal lets the numbers go
  }
}

void RestoreUnsentHeldFiles(const std::string& holdDir) {
  const std::string folder = platform::SplitName(holdDir).folder;
  const std::string_view suffix = kSentSuffix;
  for (const std::string& name : FindHiddenFilesOrFail(folder)) {
    if (name.size() <= suffix.size() + 1 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    const std::string held = folder + name.substr(1, name.size() - 1 - suffix.size());
    Int16 number = 0;
    if (!NumberOfFileName(name.substr(1, name.size() - 1 - suffix.size()), number)) continue;
    if (FileExists(held)) continue;
    OrFail(platform::RenameNoReplace(folder + name, held), "cannot restore the held file", held);
  }
}

void RemoveUncommittedReplies(const std::string& outputDir, Journal& journal) {
  // Without a readable folder the run keeps no table: its replies are then
  // written under their pending names, as those of the hold directory, and
  // its records hold no table, so a restart removes none of them.
  const ReplyStem split = SplitReplyPrefix(outputDir);
  platform::DirectoryNames all;
  all.error = EINVAL;  // a NUL in the prefix, which no host name holds
  if (outputDir.find('\0') == std::string::npos) all = platform::AllNames(split.folder);
  if (all.error != 0) {
    journal.DropReplyTable();
    return;
  }
  // No table (the first run, a record of the earlier format, one of another
  // output prefix): nothing tells which replies there were committed, and
  // all are kept. Replies of a record of the earlier format were renamed
  // into place at their commit.
  const JournalReplyTable* kept = journal.RepliesTabled(outputDir) ? journal.ReplyTable() : nullptr;
  // Of the names the table does not hold, only those under numbers the run
  // took go: any other (put there by the sysop, by hand or kept back) is
  // no reply of a message after the handled point. A table of an earlier
  // build does not say: every name it does not hold goes, this once.
  const std::bitset<65536>* mayMake = NumbersMayBeMade(journal, outputDir);
  bool removed = false;
  std::bitset<65536> present;
  for (const std::string& name : all.names) {
    if (name.compare(0, split.stem.size(), split.stem) != 0) continue;
    const std::vector<std::size_t> bits =
        ReplyNumberBits(std::string_view(name).substr(split.stem.size()));
    if (bits.empty()) continue;  // a name the numbering never makes
    const bool committed =
        kept == nullptr || std::any_of(bits.begin(), bits.end(),
                                       [kept](std::size_t bit) { return kept->names.test(bit); });
    // A reply of a message after the handled point: the resumed run answers
    // that message again.
    if (!committed && MayBeMade(mayMake, bits) &&
        platform::Inspect(split.folder + name).kind == platform::EntryKind::kFile) {
      DeleteOrFail(split.folder + name);
      removed = true;
      continue;
    }
    for (const std::size_t bit : bits) present.set(bit);
  }
  // Numbers of names gone since (a reply taken by the BBS) leave the table
  // before this run may give them again, and so do the numbers taken, once
  // the removals are durable: a name put under one later is the sysop's.
  if (kept != nullptr && kept->names == present && mayMake != nullptr && mayMake->none()) return;
  if (removed) journal.NotePlace(split.folder);
  journal.SetReplyTable(outputDir, present);
  OrFail(journal.RecordReplyTable(), "cannot write the journal", journal.name());
}

}  // namespace krv
