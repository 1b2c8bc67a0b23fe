// Reading KRV.SV: value lines in a fixed order, comments and empty lines
// skipped anywhere, values taken exactly as they stand (nothing trimmed).
#include "server/config.h"

#include "platform/run_end.h"
#include "server/console.h"
#include "server/exit_codes.h"
#include "server/or_fail.h"
#include "support/support.h"

namespace {

// Prints a configuration error (continuing the "Reading KRV.SV..." line
// when the console is on) and ends the run; `cause` is what the operator is
// told on standard error and in the failure report.
[[noreturn]] void ConfigError(const std::string& message, int code, const std::string& cause) {
  AlwaysLine(message);
  EndWithCause(code, cause);
}

// «KRV.SV:7: "MAYBE" is neither YES nor NO»: the line last read and its text.
[[noreturn]] void ValueError(platform::TextReader& file, const std::string& message,
                             const std::string& value, const std::string& problem) {
  ConfigError(message, kExitBadSetting,
              std::string(kConfigName) + ":" + std::to_string(file.LinesRead()) + ": \"" + value +
                  "\" " + problem);
}

bool IsSkipped(const std::string& line) {
  return line.empty() || line[0] == ';';
}

Int16 ReadNumber(platform::TextReader& file, const char* message) {
  Int16 value = 0;
  const std::string text = NextValueLine(file);
  if (!TextToInt(text, value)) ValueError(file, message, text, "is not a whole number");
  return value;
}

}  // namespace

std::string NextValueLine(platform::TextReader& file) {
  std::string line = file.ReadLine();
  while (IsSkipped(line)) {
    // A comment on the last line never becomes a value.
    if (file.AtEnd()) return {};
    line = file.ReadLine();
  }
  return line;
}

bool ReadYesNo(platform::TextReader& file) {
  const std::string value = NextValueLine(file);
  if (value == "YES") return true;
  if (value == "NO") return false;
  ValueError(file, "Init file error at (YES/NO)...", value, "is neither YES nor NO");
}

void ReadAreaList(RunContext& ctx, platform::TextReader& file) {
  ctx.areaList.clear();
  for (;;) {
    const std::string line = NextValueLine(file);
    if (line.empty() || line == "*** EOF") return;
    // Each new area goes first; only "does any entry match" is ever asked.
    ctx.areaList.insert(ctx.areaList.begin(), AreaEntry{Text(line)});
  }
}

void ReadDirectoryList(RunContext& ctx, platform::TextReader& file) {
  ctx.directoryList.clear();
  for (;;) {
    const std::string line = NextValueLine(file);
    if (line.empty() || line == "*** EOF") return;
    std::string first, second, third;
    SplitThree(line, first, second, third);
    DirectoryEntry entry;
    // A line of spaces has no first word: its entry gets the blank letter,
    // which no command letter (always a visible character) ever picks.
    entry.letter = first.empty() ? ' ' : UpperChar(first[0]);
    entry.path = second;
    entry.description = third;
    ctx.directoryList.push_back(entry);
  }
}

void ReadConfiguration(RunContext& ctx) {
  ConsoleText(ctx, "Reading KRV.SV...");
  if (!FileExists(kConfigName))
    ConfigError("No file : " + std::string(kConfigName) + "...", kExitNotStarted,
                std::string("no configuration file ") + kConfigName);
  platform::TextReader file;
  OrFail(file.Open(kConfigName), "cannot open the configuration", kConfigName);

  ctx.vacationInputFile = NextValueLine(file);
  ctx.fileServerInputFile = NextValueLine(file);
  ctx.spoolDir = NextValueLine(file);
  ctx.outputDir = NextValueLine(file);
  ctx.maxVacationMessages = ReadNumber(file, "Init file error at Max Vacation Messages...");
  ctx.maxErrors = ReadNumber(file, "Init file error at Server Max Errors...");
  ctx.defaultInvoice = ReadYesNo(file);
  ctx.holdFiles = ReadYesNo(file);
  ctx.holdDir = NextValueLine(file);
  ctx.logEnabled = ReadYesNo(file);
  ReadAreaList(ctx, file);
  ReadDirectoryList(ctx, file);
  for (ReplyText& text : ctx.replyTexts) text = NextValueLine(file);
  ctx.adminPassword = NextValueLine(file);

  file.Close();
  ConsoleLine(ctx, "done.");
}
