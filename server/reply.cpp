// Reply files and held files: their names and numbers, the copy of a
// template with its macros expanded, and the appendices at the "$C" line.
#include "server/reply.h"

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dir_search.h"
#include "platform/file_info.h"
#include "platform/hidden_files.h"
#include "platform/paths.h"
#include "platform/run_end.h"
#include "platform/text_reader.h"
#include "platform/text_writer.h"
#include "platform/whole_files.h"
#include "server/console.h"
#include "server/folder_search.h"
#include "server/kept_files.h"
#include "server/log.h"
#include "server/or_fail.h"
#include "server/reply_cap.h"
#include "server/templates.h"
#include "support/file_exists.h"
#include "support/fixed_names.h"
#include "support/text.h"

namespace krv {

namespace {

constexpr std::size_t kHeldCallsignLength = 6;
constexpr int kEntriesPerLine = 4;

std::string HeldCallsign(const std::string& callsign) {
  return callsign.substr(0, kHeldCallsignLength);
}

// The letter that "$d" shows and that names the directory of a listing.
char CommandLetterOf(const std::string& command) {
  if (command.empty()) return ' ';
  const char first = UpperChar(command[0]);
  if (first == 'W' && command.size() == 1) return '*';
  if ((first == 'W' || first == 'D' || first == 'P') && command.size() > 1) {
    return UpperChar(command[1]);
  }
  return ' ';
}

std::string DirectoryLine(const DirectoryEntry& entry) {
  return Cut(entry.letter + std::string(" directory : ") + entry.description);
}

std::string CountLine(Int16 count) {
  return NumberText(count) + " file(s) was found.";
}

// The entries of the files of `path` that match the command's mask, four to
// a line; `count` runs over the whole appendix, so it decides the breaks.
// The directory is listed once for the run (RunFiles::listings) and every
// later mask is answered from that copy.
void ListPath(const CommandState& command, RunFiles& files, platform::TextWriter& out,
              const std::string& path, Int16& count) {
  const std::string mask =
      command.currentCommandArg.empty() ? "*.*" : command.currentCommandArg.str();
  // The mask must not reach outside the configured directory.
  if (CharInText(mask, '\\') || CharInText(mask, '/')) return;
  for (const platform::FoundFile& file : FindFilesOrFail(files.listings, path + mask)) {
    // A file the message's group has sent and deletes at its commit is gone
    // for every later command, as for S.
    if (files.journal.RemovalStaged(path + file.name)) continue;
    // Kilobytes plus one in 64 bits: a file of 32 MB and more shows its true size.
    const std::string size = std::to_string(file.size / 1024 + 1) + "k|";
    out.Write(" " + PadRight(file.name, 12) + PadLeft(size, 5, ' '));
    count = PlusOne(count);
    if (count % kEntriesPerLine == 0) out.WriteLine("");
  }
}

void WriteDirectoryIndex(const std::vector<DirectoryEntry>& directoryList,
                         platform::TextWriter& out) {
  for (const DirectoryEntry& entry : directoryList) out.WriteLine(DirectoryLine(entry));
}

void WriteDirectoryListing(const ServerConfig& config, const CommandState& command, RunFiles& files,
                           platform::TextWriter& out) {
  out.WriteLine(
      Cut("W" + std::string(1, command.commandLetter) + " " + command.currentCommandArg + ":"));
  const std::string path = FindDirectory(config.directoryList, command.commandLetter);
  if (path.empty()) {
    const std::string notFound = "Not found directory : " + std::string(1, command.commandLetter);
    out.WriteLine(notFound);
    ConsoleLine(config, notFound);
    return;
  }
  Int16 count = 0;
  ListPath(command, files, out, path, count);
  out.WriteLine("");
  out.WriteLine(CountLine(count));
}

void WriteEveryListing(const std::vector<DirectoryEntry>& directoryList,
                       const CommandState& command, RunFiles& files, platform::TextWriter& out) {
  Int16 count = 0;
  for (const DirectoryEntry& entry : directoryList) {
    out.WriteLine(DirectoryLine(entry));
    const std::string path = FindDirectory(directoryList, entry.letter);
    // An empty path would list the server's own working directory.
    if (!path.empty()) ListPath(command, files, out, path, count);
    out.WriteLine("");
  }
  out.WriteLine("");
  out.WriteLine(CountLine(count));
}

// The lines of currentFilePath as they are, without expansion. A file that
// no longer opens (an H or I reply after its spool file was mailed and
// deleted) adds nothing.
void WriteFileContents(const std::string& currentFilePath, platform::TextWriter& out) {
  platform::TextReader file;
  if (file.Open(currentFilePath) != 0) return;
  while (!file.AtEnd()) out.WriteLine(file.ReadLine());
  file.Close();
}

void WriteAppendix(const ServerConfig& config, const CommandState& command, RunFiles& files,
                   platform::TextWriter& out) {
  const std::string& word = command.currentCommand;
  if (word.empty()) return;
  switch (UpperChar(word[0])) {
    case 'W':
      if (word.size() == 1) {
        WriteDirectoryIndex(config.directoryList, out);
      } else {
        WriteDirectoryListing(config, command, files, out);
      }
      break;
    case 'F':
      WriteEveryListing(config.directoryList, command, files, out);
      break;
    case 'D':
    case 'P':
    case '!':
      WriteFileContents(command.currentFilePath, out);
      break;
    default:
      break;
  }
}

// The first number after `last` (in the 16-bit order, so past 32767 the
// names run on from the lowest number) for which `isFree` holds: no entry
// of its name exists, of any kind, hidden or not, and none of its pending
// name. 0 is skipped: it stands for "not scanned yet". Every number is
// tried at most once; when none is free the run ends as for a file that
// cannot be created.
template <typename IsFree, typename NameOf>
Int16 FreeNumberAfter(Int16 last, const IsFree& isFree, const NameOf& nameOf) {
  Int16 number = last;
  for (std::uint32_t tried = 0; tried <= UINT16_MAX; ++tried) {
    number = PlusOne(number);
    if (number == 0) continue;
    if (isFree(number)) return number;
  }
  EndWithFailure(EEXIST, "no free reply number", nameOf(PlusOne(last)));
}

// A name looked up on its own, for a folder whose names are not kept.
bool NameFree(const std::string& name) {
  return !platform::NameInUse(name) && !platform::NameInUse(platform::PendingName(name));
}

// A reply prefix ("out\rep_") split into its folder ("out\") and the
// beginning of every reply's name there ("rep_server.").
struct ReplyStem {
  std::string folder;
  std::string stem;
};

ReplyStem SplitReplyPrefix(const std::string& outputDir) {
  platform::NameParts parts = platform::SplitName(outputDir);
  return {std::move(parts.folder), parts.rest + kReplyStem};
}

// The bits (number + 32768) of every number whose ReplyNumberText is
// exactly `text`: none, one, or two. Those of five digits name two numbers:
// the text has no room for the sign, so -12345 is written as 12345 is.
std::vector<std::size_t> BitsNamedBy(std::string_view text) {
  std::vector<std::size_t> bits;
  std::size_t digits = 0;
  if (text.size() == 3 && text[0] == '0' && text[1] == '-') {  // "0-5"
    digits = 2;
  } else if (!text.empty() && text[0] == '-') {
    digits = 1;
  }
  if (digits >= text.size() || text.size() - digits > 5) return bits;
  std::int32_t value = 0;
  for (std::size_t i = digits; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return bits;
    value = value * 10 + (text[i] - '0');
  }
  for (const std::int32_t candidate : {value, -value}) {
    if (candidate < INT16_MIN || candidate > INT16_MAX) continue;
    if (!bits.empty() && bits.back() == static_cast<std::size_t>(candidate + 32768)) continue;
    const auto number = static_cast<Int16>(candidate);
    ReplyNumberRoom room;
    if (ReplyNumberTextIn(number, room) == text)
      bits.push_back(static_cast<std::size_t>(candidate + 32768));
  }
  return bits;
}

// Marks (or clears) in `bits` the numbers named by `text`.
void SetNumbersNamedBy(std::bitset<65536>& bits, std::string_view text, bool exists) {
  for (const std::size_t bit : BitsNamedBy(text)) bits.set(bit, exists);
}

std::size_t BitOf(Int16 number) {
  return static_cast<std::size_t>(static_cast<std::int32_t>(number) + 32768);
}

// "." + `stem` and digits: the pending name of a reply.
bool IsPendingReplyName(const std::string& name, const std::string& stem) {
  const std::string prefix = "." + stem;
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

}  // namespace

// File names are not cut to a text's bound: a cut host path could name
// another file.

std::string ReplyNumberText(Int16 number) {
  return PadLeft(NumberText(number), 3, '0');
}

std::string_view ReplyNumberTextIn(Int16 number, ReplyNumberRoom& room) {
  // NumberText (IntToText's five places, the blanks before them cut), then
  // zeros in front up to three, as PadLeft makes them.
  char places[5];
  IntToPlaces(number, places);
  std::size_t first = 0;
  while (first < 5 && places[first] == ' ') ++first;
  std::size_t size = 0;
  for (std::size_t i = 5 - first; i < 3; ++i) room.bytes[size++] = '0';
  for (std::size_t i = first; i < 5; ++i) room.bytes[size++] = places[i];
  return std::string_view(room.bytes, size);
}

bool NumberOfFileName(const std::string& name, Int16& number) {
  number = 0;
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos) return false;
  return TextToInt(name.substr(dot + 1), number);
}

void EnterReplyName(ReplyNumbers& numbers, const std::string& name, bool exists) {
  const std::string& stem = numbers.stem;
  if (name.compare(0, stem.size(), stem) == 0) {
    SetNumbersNamedBy(numbers.named, std::string_view(name).substr(stem.size()), exists);
  }
  if (name.size() > stem.size() && name[0] == '.' && name.compare(1, stem.size(), stem) == 0) {
    SetNumbersNamedBy(numbers.pending, std::string_view(name).substr(stem.size() + 1), exists);
  }
}

namespace {

// The names of the output directory, every kind and the hidden ones too,
// read into `numbers`. Where they cannot be read (a missing directory, a
// NUL in the prefix, which no host name holds) each name is looked up.
void ReadNumbersInUse(const std::string& outputDir, ReplyNumbers& numbers) {
  numbers.named.reset();
  numbers.pending.reset();
  numbers.namesKnown = false;
  if (outputDir.find('\0') != std::string::npos) return;
  const ReplyStem split = SplitReplyPrefix(outputDir);
  const platform::DirectoryNames all = platform::AllNames(split.folder);
  if (all.error != 0) return;
  numbers.stem = split.stem;
  for (const std::string& name : all.names) EnterReplyName(numbers, name, true);
  numbers.folder = platform::IdentifyDirectory(split.folder);
  numbers.namesKnown = numbers.folder.known;
}

}  // namespace

std::string NextReplyFileName(const std::string& outputDir, ReplyNumbers& numbers) {
  if (numbers.last == 0) {
    for (const platform::FoundFile& file : FindFilesOrFail(outputDir + "*.*")) {
      Int16 number = 0;
      if (NumberOfFileName(file.name, number) && number > numbers.last) numbers.last = number;
    }
  }
  if (!numbers.namesKnown) ReadNumbersInUse(outputDir, numbers);
  const auto replyName = [&outputDir](Int16 number) {
    ReplyNumberRoom room;
    std::string name = outputDir + kReplyStem;
    name += ReplyNumberTextIn(number, room);
    return name;
  };
  numbers.last = FreeNumberAfter(
      numbers.last,
      [&](Int16 number) {
        if (!numbers.namesKnown) return NameFree(replyName(number));
        return !numbers.named.test(BitOf(number)) && !numbers.pending.test(BitOf(number));
      },
      replyName);
  // Given once: the reply (or its pending name) is made under it next.
  ReplyNumberRoom room;
  if (numbers.namesKnown) {
    SetNumbersNamedBy(numbers.named, ReplyNumberTextIn(numbers.last, room), true);
  }
  return replyName(numbers.last);
}

namespace {

// A first record of the numbers a run may use takes 64; each later one as
// many as the run has taken, up to 8192: few records a run, and few
// numbers taken that a run killed did not use.
constexpr std::size_t kFirstNumbersTaken = 64;
constexpr std::size_t kMostNumbersTaken = 8192;

// The bits of `number`'s name and of the free numbers after it in the
// numbering's order that the journal does not hold yet.
std::vector<std::size_t> NumbersToTake(const Journal& journal, const ReplyNumbers& numbers,
                                       Int16 number) {
  ReplyNumberRoom room;
  std::vector<std::size_t> bits = BitsNamedBy(ReplyNumberTextIn(number, room));
  if (!numbers.namesKnown) return bits;  // each name looked up on its own
  const JournalReplyTable* table = journal.ReplyTable();
  const std::size_t taken = table != nullptr && table->mayMake ? table->mayMake->count() : 0;
  const std::size_t wanted = std::clamp(taken, kFirstNumbersTaken, kMostNumbersTaken);
  std::size_t found = 1;
  Int16 next = number;
  for (std::uint32_t tried = 0; tried < UINT16_MAX && found < wanted; ++tried) {
    next = PlusOne(next);
    const std::size_t bit = BitOf(next);
    if (next == 0 || numbers.named.test(bit) || numbers.pending.test(bit)) continue;
    if (journal.ReplyMayBeMade(bit)) continue;
    for (const std::size_t b : BitsNamedBy(ReplyNumberTextIn(next, room))) bits.push_back(b);
    ++found;
  }
  return bits;
}

}  // namespace

std::string NextOutputReplyName(RunFiles& files, const std::string& outputDir) {
  std::string name = NextReplyFileName(outputDir, files.replyNumbers);
  Journal& journal = files.journal;
  const Int16 number = files.replyNumbers.last;
  if (journal.RepliesTabled(outputDir) && !journal.ReplyMayBeMade(BitOf(number))) {
    OrFail(journal.MayMakeReplies(NumbersToTake(journal, files.replyNumbers, number)),
           "cannot write the journal", journal.name());
  }
  return name;
}

bool CallsignNamesHeldFile(const std::string& callsign) {
  const std::string cut = HeldCallsign(callsign);
  // A control byte has no place in a host name (a NUL would even end it
  // early, so the name tested would not be the name written).
  for (const char c : cut) {
    if (static_cast<unsigned char>(c) < 32) return false;
  }
  return !CharInText(cut, '\\') && !CharInText(cut, '/') && !CharInText(cut, ':') &&
         cut.find("..") == std::string::npos;
}

std::string HeldFileName(const std::string& holdDir, const std::string& callsign, Int16 number) {
  return holdDir + HeldCallsign(callsign) + "." + ReplyNumberText(number);
}

std::string NextHeldFileName(const std::string& holdDir, const std::string& callsign,
                             Int16& heldNumber) {
  Int16 highest = 0;
  for (const platform::FoundFile& file : FindFilesOrFail(holdDir + HeldCallsign(callsign) + ".*")) {
    Int16 number = 0;
    if (NumberOfFileName(file.name, number) && number > highest) highest = number;
  }
  // The search never sees a name that begins with "." (an empty callsign, or
  // one that begins with a dot), so such a user's numbers in use are found
  // by the step past every name that exists.
  const auto heldName = [&holdDir, &callsign](Int16 number) {
    return HeldFileName(holdDir, callsign, number);
  };
  heldNumber = FreeNumberAfter(
      highest, [&heldName](Int16 number) { return NameFree(heldName(number)); }, heldName);
  return HeldFileName(holdDir, callsign, heldNumber);
}

std::string FindDirectory(const std::vector<DirectoryEntry>& directoryList, char letter) {
  for (const DirectoryEntry& entry : directoryList) {
    if (entry.letter == letter) return entry.path;
  }
  return {};
}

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
    if (!MayBeMade(mayMake, BitsNamedBy(std::string_view(name).substr(split.stem.size() + 1)))) {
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
        BitsNamedBy(std::string_view(name).substr(split.stem.size()));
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

void StageOutputReply(Journal& journal, const std::string& outputDir, const std::string& name) {
  const std::string prefix = outputDir + kReplyStem;
  journal.StageReply(name, BitsNamedBy(std::string_view(name).substr(prefix.size())));
}

bool ReplyLinkedAtOnce(const Journal& journal, const std::string& outputDir, ReplyPlace place) {
  return place == ReplyPlace::kOutputDirectory && journal.RepliesTabled(outputDir);
}

int CreateStagedReply(platform::TextWriter& out, const std::string& name, bool linkedAtOnce) {
  const std::string pending = platform::PendingName(name);
  return linkedAtOnce ? out.CreateHidden(name, pending) : out.CreatePending(pending);
}

void CompleteStagedReply(RunFiles& files, const std::string& outputDir, platform::TextWriter& out,
                         const std::string& name, bool linkedAtOnce) {
  if (linkedAtOnce) {
    OrFail(out.CloseAs(name), "cannot complete the reply", name);
    StageOutputReply(files.journal, outputDir, name);
  } else {
    const std::string pending = platform::PendingName(name);
    OrFail(out.CloseAsPending(pending), "cannot complete the reply", name);
    files.journal.StageRename(pending, name);
  }
  NoteRunChange(files, name, RunChange::kMade);
}

bool WriteReply(const ServerConfig& config, const Message& message, CommandState& command,
                RunFiles& files, const std::string& templateName, ReplyPlace place) {
  command.commandLetter = CommandLetterOf(command.currentCommand);
  const std::string& fromCall = message.header.fromCall;
  std::string name;
  if (place == ReplyPlace::kOutputDirectory) {
    name = NextOutputReplyName(files, config.outputDir.value);
  } else {
    if (!CallsignNamesHeldFile(fromCall)) return false;  // would name a file elsewhere
  }
  if (!TakeReplyRoom(config, files)) return false;
  if (place == ReplyPlace::kHoldDirectory) {
    name = NextHeldFileName(config.holdDir.value, fromCall, command.heldNumber);
  }
  if (config.logEnabled.value) LogLine(files, Cut("      " + templateName + " -> " + name));

  std::shared_ptr<const TemplateLines> source;
  OrFail(KeptTemplate(files, templateName, source), "cannot open the template", templateName);
  platform::TextWriter out;
  // A held file is made under its own name at once, so that the rest of
  // the run sees it; the journal holds that its message makes it first.
  const bool held = place == ReplyPlace::kHoldDirectory;
  if (held)
    OrFail(files.journal.BeforeMaking(name), "cannot write the journal", files.journal.name());
  const bool linkedAtOnce = held || ReplyLinkedAtOnce(files.journal, config.outputDir.value, place);
  OrFail(CreateStagedReply(out, name, linkedAtOnce), "cannot create the reply", name);

  // Head: up to the line that is exactly "$C". Every line that begins with
  // "$C" (and a lone "$") is dropped here.
  const TemplateLines& lines = *source;
  std::size_t next = 0;
  const std::string* last = nullptr;
  std::string expanded;
  while (next < lines.size()) {
    last = &lines[next++];
    if (*last == kAppendixMarker) break;
    if (!PrefixMatch(*last, kAppendixMarker)) {
      ExpandLineInto(config, message, command, *last, expanded);
      out.WriteLine(expanded);
    }
  }
  if (last != nullptr && PrefixMatch(*last, kAppendixMarker)) {
    WriteAppendix(config, command, files, out);
  }
  // Tail: every line expanded, none dropped.
  while (next < lines.size()) {
    ExpandLineInto(config, message, command, lines[next++], expanded);
    out.WriteLine(expanded);
  }
  out.WriteLine(kEndOfMessage);
  command.replyBytes = out.BytesWritten();
  if (held) {
    OrFail(out.CloseAs(name), "cannot complete the reply", name);
    NoteRunChange(files, name, RunChange::kMade);
  } else {
    CompleteStagedReply(files, config.outputDir.value, out, name, linkedAtOnce);
  }

  ConsoleLine(config, Cut(templateName + ":  " + message.header.msgFrom + " ---> " + name));
  files.repliesMade = PlusOne(files.repliesMade);
  return true;
}

}  // namespace krv
