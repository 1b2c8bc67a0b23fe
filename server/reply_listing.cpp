// The appendices that the File server's commands ask for at a template's
// "$C" line: the directory index and listings of W and F, and the lines of
// the file D, P or "!" sent (see reply_listing.h).
#include "server/reply_listing.h"

#include "platform/dir_search.h"
#include "platform/text_reader.h"
#include "server/console.h"
#include "server/folder_search.h"
#include "server/transaction.h"
#include "support/text.h"

namespace krv {

namespace {

constexpr int kEntriesPerLine = 4;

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
    if (files.transaction.Removed(path + file.name)) continue;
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

}  // namespace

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

std::string FindDirectory(const std::vector<DirectoryEntry>& directoryList, char letter) {
  for (const DirectoryEntry& entry : directoryList) {
    if (entry.letter == letter) return entry.path;
  }
  return {};
}

}  // namespace krv
