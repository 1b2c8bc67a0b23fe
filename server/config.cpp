// Reading KRV.SV: value lines in a fixed order, comments and empty lines
// skipped anywhere, values taken exactly as they stand (nothing trimmed).
#include "server/config.h"

#include "platform/file_info.h"
#include "platform/run_end.h"
#include "platform/station_owner.h"
#include "server/console.h"
#include "server/exit_codes.h"
#include "server/or_fail.h"
#include "support/file_exists.h"
#include "support/text.h"

namespace krv {

namespace {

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

template <typename T>
void ReadText(ConfigSource& source, Setting<T>& setting) {
  setting.value = NextValue(source, setting.line);
}

std::optional<ConfigFault> ReadNumber(ConfigSource& source, Setting<Int16>& setting,
                                      const char* message) {
  const std::string text = NextValue(source, setting.line);
  if (TextToInt(text, setting.value)) return std::nullopt;
  return ConfigFault{ConfigFaultKind::kNotAWholeNumber, message, kExitBadSetting, setting.line,
                     text};
}

std::optional<ConfigFault> ReadYesNo(ConfigSource& source, Setting<bool>& setting) {
  const std::string text = NextValue(source, setting.line);
  if (text == "YES" || text == "NO") {
    setting.value = text == "YES";
    return std::nullopt;
  }
  return ConfigFault{ConfigFaultKind::kNeitherYesNorNo, "Init file error at (YES/NO)...",
                     kExitBadSetting, setting.line, text};
}

// Hands each value line of a list to `entry` up to the "*** EOF" that ends
// it, whose line becomes `end`, or up to the end of the file (`end` 0).
template <typename Entry>
void ReadList(ConfigSource& source, int& end, const Entry& entry) {
  end = 0;
  for (;;) {
    int line = 0;
    const std::string value = NextValue(source, line);
    if (value.empty()) return;
    if (value == kEndOfList) {
      end = line;
      return;
    }
    entry(value, line);
  }
}

void ReadAreaList(ConfigSource& source, ServerConfig& config) {
  config.areaList.clear();
  ReadList(source, config.areaListEnd, [&config](const std::string& value, int line) {
    // Each new area goes first; only "does any entry match" is ever asked.
    config.areaList.insert(config.areaList.begin(), AreaEntry{Text(value), line});
  });
}

void ReadDirectoryList(ConfigSource& source, ServerConfig& config) {
  config.directoryList.clear();
  ReadList(source, config.directoryListEnd, [&config](const std::string& value, int line) {
    std::string first, second, third;
    SplitThree(value, first, second, third);
    DirectoryEntry entry;
    // A line of spaces has no first word: its entry gets the blank letter,
    // which no command letter (always a visible character) ever picks.
    entry.letter = first.empty() ? ' ' : UpperChar(first[0]);
    entry.path = second;
    entry.description = third;
    entry.line = line;
    entry.asRead = value;
    config.directoryList.push_back(entry);
  });
}

}  // namespace

std::string NextValueLine(ConfigSource& source) {
  std::string line = source.file.ReadLine();
  ++source.lineNumber;
  while (IsSkipped(line)) {
    // A comment on the last line never becomes a value.
    if (source.file.AtEnd()) return {};
    if (line.empty() && source.valueSeen) source.emptyLines.push_back(source.lineNumber);
    line = source.file.ReadLine();
    ++source.lineNumber;
  }
  source.valueSeen = true;
  return line;
}

std::string ShiftedValuesNote(const ConfigSource& source, int line) {
  int empty = 0;
  for (const int skipped : source.emptyLines) {
    if (line == 0 || skipped < line) empty = skipped;
  }
  if (empty == 0) return {};
  return "; the values shifted from line " + std::to_string(empty) +
         " if a value was meant there: that line is empty, and an empty line is skipped, not "
         "read as an empty value, so each value line after it was read as the one before";
}

int OpenConfiguration(platform::TextReader& file) {
  // KRV.SV holds the password and names the files the run reads and
  // mails: a program that may read more than those who can write the
  // station folder never reads it through a link one of them made.
  if (platform::OthersMayPlantLinks(".")) return file.OpenNoLink(kConfigName);
  return file.Open(kConfigName);
}

bool ClearPasswordSet(const std::string& password) {
  for (const char c : password) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 32 && byte != 127) return true;
  }
  return false;
}

std::optional<ConfigFault> ParseConfiguration(ConfigSource& source, ServerConfig& config) {
  ReadText(source, config.vacationInputFile);
  ReadText(source, config.fileServerInputFile);
  ReadText(source, config.spoolDir);
  ReadText(source, config.outputDir);
  if (auto fault = ReadNumber(source, config.maxVacationMessages,
                              "Init file error at Max Vacation Messages..."))
    return fault;
  if (auto fault = ReadNumber(source, config.maxErrors, "Init file error at Server Max Errors..."))
    return fault;
  if (auto fault = ReadYesNo(source, config.defaultInvoice)) return fault;
  if (auto fault = ReadYesNo(source, config.holdFiles)) return fault;
  ReadText(source, config.holdDir);
  if (auto fault = ReadYesNo(source, config.logEnabled)) return fault;
  ReadAreaList(source, config);
  ReadDirectoryList(source, config);
  for (ReplyTextSetting& reply : config.replyTexts) {
    reply.asRead = NextValue(source, reply.line);
    reply.value = reply.asRead;
  }
  ReadText(source, config.adminPassword);
  return std::nullopt;
}

void ReadConfiguration(ServerConfig& config) {
  ConsoleText(config, "Reading KRV.SV...");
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
  OrFail(OpenConfiguration(source.file), "cannot open the configuration", kConfigName);
  if (const std::optional<ConfigFault> fault = ParseConfiguration(source, config)) {
    // Continues the "Reading KRV.SV..." line when the console is on.
    AlwaysLine(fault->message);
    // «KRV.SV:7: "MAYBE" is neither YES nor NO»: the faulty line and its text.
    const char* problem = fault->kind == ConfigFaultKind::kNeitherYesNorNo
                              ? "is neither YES nor NO"
                              : "is not a whole number";
    const std::string where = std::string(kConfigName) + ":" + std::to_string(fault->line);
    EndWithCause(fault->code,
                 (fault->line == 0 ? std::string(kConfigName) +
                                         ": the file ends before this value: \"\" " + problem
                                   : where + ": \"" + fault->text + "\" " + problem) +
                     ShiftedValuesNote(source, fault->line));
  }
  source.file.Close();
  ConsoleLine(config, "done.");
}

}  // namespace krv
