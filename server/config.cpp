// Reading KRV.SV: value lines in a fixed order, comments and empty lines
// skipped anywhere, values taken exactly as they stand (nothing trimmed).
#include "server/config.h"

#include "platform/file_info.h"
#include "platform/run_end.h"
#include "server/console.h"
#include "server/exit_codes.h"
#include "server/or_fail.h"
#include "support/file_exists.h"
#include "support/text.h"

namespace {

constexpr const char* kYesNoError = "Init file error at (YES/NO)...";
constexpr const char* kEndOfList = "*** EOF";

bool IsSkipped(const std::string& line) {
  return line.empty() || line[0] == ';';
}

// The next value line and the number of its line (0 when the file is
// exhausted).
std::string NextValue(ConfigSource& source, int& line) {
  std::string value = NextValueLine(source);
  line = value.empty() ? 0 : source.lineNumber;
  return value;
}

std::optional<ConfigFault> ReadNumber(ConfigSource& source, Int16& value, int& line,
                                      const char* message) {
  const std::string text = NextValue(source, line);
  if (TextToInt(text, value)) return std::nullopt;
  return ConfigFault{message, kExitBadSetting, line, text};
}

std::optional<ConfigFault> ReadYesNo(ConfigSource& source, bool& value, int& line) {
  const std::string text = NextValue(source, line);
  if (text == "YES" || text == "NO") {
    value = text == "YES";
    return std::nullopt;
  }
  return ConfigFault{kYesNoError, kExitBadSetting, line, text};
}

void ReadAreaList(RunContext& ctx, ConfigSource& source, ConfigLines& lines) {
  ctx.areaList.clear();
  for (;;) {
    int line = 0;
    const std::string value = NextValue(source, line);
    if (value.empty()) return;
    if (value == kEndOfList) {
      lines.areaListEnd = line;
      return;
    }
    // Each new area goes first; only "does any entry match" is ever asked.
    ctx.areaList.insert(ctx.areaList.begin(), AreaEntry{Text(value)});
    lines.areas.push_back(line);
  }
}

void ReadDirectoryList(RunContext& ctx, ConfigSource& source, ConfigLines& lines) {
  ctx.directoryList.clear();
  for (;;) {
    int line = 0;
    const std::string value = NextValue(source, line);
    if (value.empty()) return;
    if (value == kEndOfList) {
      lines.directoryListEnd = line;
      return;
    }
    std::string first, second, third;
    SplitThree(value, first, second, third);
    DirectoryEntry entry;
    // A line of spaces has no first word: its entry gets the blank letter,
    // which no command letter (always a visible character) ever picks.
    entry.letter = first.empty() ? ' ' : UpperChar(first[0]);
    entry.path = second;
    entry.description = third;
    ctx.directoryList.push_back(entry);
    lines.directories.push_back(line);
    lines.directoryLines.push_back(value);
  }
}

}  // namespace

std::string NextValueLine(ConfigSource& source) {
  std::string line = source.file.ReadLine();
  ++source.lineNumber;
  while (IsSkipped(line)) {
    // A comment on the last line never becomes a value.
    if (source.file.AtEnd()) return {};
    line = source.file.ReadLine();
    ++source.lineNumber;
  }
  return line;
}

std::optional<ConfigFault> ParseConfiguration(RunContext& ctx, ConfigSource& source,
                                              ConfigLines& lines) {
  ctx.vacationInputFile = NextValue(source, lines.vacationInputFile);
  ctx.fileServerInputFile = NextValue(source, lines.fileServerInputFile);
  ctx.spoolDir = NextValue(source, lines.spoolDir);
  ctx.outputDir = NextValue(source, lines.outputDir);
  if (auto fault = ReadNumber(source, ctx.maxVacationMessages, lines.maxVacationMessages,
                              "Init file error at Max Vacation Messages..."))
    return fault;
  if (auto fault = ReadNumber(source, ctx.maxErrors, lines.maxErrors,
                              "Init file error at Server Max Errors..."))
    return fault;
  if (auto fault = ReadYesNo(source, ctx.defaultInvoice, lines.defaultInvoice)) return fault;
  if (auto fault = ReadYesNo(source, ctx.holdFiles, lines.holdFiles)) return fault;
  ctx.holdDir = NextValue(source, lines.holdDir);
  if (auto fault = ReadYesNo(source, ctx.logEnabled, lines.logEnabled)) return fault;
  ReadAreaList(ctx, source, lines);
  ReadDirectoryList(ctx, source, lines);
  for (int i = 0; i < kReplyTextCount; ++i) {
    lines.replyLines[i] = NextValue(source, lines.replyTexts[i]);
    ctx.replyTexts[i] = lines.replyLines[i];
  }
  ctx.adminPassword = NextValue(source, lines.adminPassword);
  return std::nullopt;
}

void ReadConfiguration(RunContext& ctx) {
  ConsoleText(ctx, "Reading KRV.SV...");
  if (!FileExists(kConfigName)) {
    AlwaysLine("No file : " + std::string(kConfigName) + "...");
    // A read-only KRV.SV counts as missing; say which of the two it is.
    const bool present = platform::Inspect(kConfigName).kind != platform::EntryKind::kMissing;
    EndWithCause(kExitNotStarted, present
                                      ? std::string("the configuration file ") + kConfigName +
                                            " is read-only or not a file, so it counts as missing"
                                      : std::string("no configuration file ") + kConfigName);
  }
  ConfigSource source;
  OrFail(source.file.Open(kConfigName), "cannot open the configuration", kConfigName);
  ConfigLines lines;
  if (const std::optional<ConfigFault> fault = ParseConfiguration(ctx, source, lines)) {
    // Continues the "Reading KRV.SV..." line when the console is on.
    AlwaysLine(fault->message);
    // «KRV.SV:7: "MAYBE" is neither YES nor NO»: the faulty line and its text.
    const char* problem =
        fault->message == kYesNoError ? "is neither YES nor NO" : "is not a whole number";
    const std::string where = std::string(kConfigName) + ":" + std::to_string(fault->line);
    EndWithCause(fault->code, fault->line == 0
                                  ? std::string(kConfigName) +
                                        ": the file ends before this value: \"\" " + problem
                                  : where + ": \"" + fault->text + "\" " + problem);
  }
  source.file.Close();
  ConsoleLine(ctx, "done.");
}
