// Reading LIMITS.SV (see limits.h).
#include "server/limits.h"

#include <cerrno>

#include "platform/file_info.h"
#include "platform/text_reader.h"
#include "server/exit_codes.h"
#include "server/or_fail.h"
#include "server/server_config.h"
#include "support/fixed_names.h"
#include "support/text.h"

namespace krv {

namespace {

// Any other byte, a control byte included, stays part of its word, so in a value it reaches the
// digit check and is refused there.
bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Skips a stretch of blanks, then takes everything up to the next blank, until the line ends.
// "\tKEY\t 7  " gives "KEY" and "7"; a line of blanks only gives no words, which ParseLimits takes
// as a line to skip.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    // After trailing blanks both i and start stand at the line's end. Without this test an empty
    // word would be added, and "KEY 7 " would be refused for having two values.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Decimal digits only, at most 19 of them (so no sum can overflow).
bool ReadWholeNumber(const std::string& text, std::uint64_t& value) {
  // The largest number of 19 digits, 9999999999999999999, still fits below 2^64
  // (18446744073709551616); one of 20 digits could wrap round to a small value that passes the
  // range check. Leading zeros count towards the 19.
  if (text.empty() || text.size() > 19) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

std::string Range(const LimitKey& key) {
  return std::to_string(key.least) + " to " + std::to_string(key.most);
}

// A value line shown in a finding: control bytes as «?», never a line end.
std::string Shown(const std::string& text) {
  std::string shown = text;
  for (char& c : shown) {
    // The cast matters where char is signed: bytes from 128 up would be negative there, pass as
    // less than 32 and be replaced too.
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return "\"" + shown + "\"";
}

}  // namespace

const std::vector<LimitKey>& LimitKeys() {
  // The place of a key here is also its index in LimitsFile::keyLines, so moving an entry moves
  // its line number with it.
  static const std::vector<LimitKey> keys = {
      {"REPLIES_PER_MESSAGE", 1, 32767, &StationLimits::repliesPerMessage, "replies per message"},
      {"BYTES_PER_SENDER_A_DAY", 0, kMostBytesADay, &StationLimits::bytesPerSenderADay,
       "bytes sent to a sender a day (0: no limit)"},
      {"BYTES_PER_STATION_A_DAY", 0, kMostBytesADay, &StationLimits::bytesPerStationADay,
       "bytes the station sends a day (0: no limit)"},
  };
  return keys;
}

LimitsFile ParseLimits(const std::vector<std::string>& lines) {
  LimitsFile file;
  file.present = true;
  const std::vector<LimitKey>& keys = LimitKeys();
  file.keyLines.assign(keys.size(), 0);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const int number = static_cast<int>(i + 1);
    // Tested on the raw line, before it is split: " ; note" is no comment, and its ";" is looked
    // up as a key.
    if (!line.empty() && line[0] == ';') continue;
    const std::vector<std::string> words = Words(line);
    if (words.empty()) continue;
    const std::string name = UpperCase(words[0]);
    std::size_t k = 0;
    while (k < keys.size() && name != keys[k].name) ++k;
    if (k == keys.size()) {
      file.findings.push_back({false, number,
                               "unknown key " + Shown(words[0]) +
                                   ": ignored (misspelt, or a key of a later version?)"});
      continue;
    }
    const LimitKey& key = keys[k];
    const auto bad = [&](const std::string& why) {
      file.findings.push_back({true, number, std::string(key.name) + " " + why});
    };
    if (words.size() != 2) {
      bad(words.size() == 1 ? "has no value: give a whole number from " + Range(key)
                            : "has more than one value: give one whole number from " + Range(key));
      continue;
    }
    std::uint64_t value = 0;
    if (!ReadWholeNumber(words[1], value)) {
      bad(Shown(words[1]) + " is not a whole number: give one from " + Range(key));
      continue;
    }
    if (value < key.least || value > key.most) {
      // A 0 gets here only for a key whose least value is above 0; where the range starts at 0 it
      // is accepted and means no limit.
      bad(words[1] + " is outside " + Range(key) +
          (value == 0 ? ": 0 does not turn the limit off, and no value does" : ""));
      continue;
    }
    if (file.keyLines[k] != 0) {
      file.findings.push_back({false, number,
                               std::string(key.name) + " is given again (first on line " +
                                   std::to_string(file.keyLines[k]) + "): this line counts"});
    }
    file.limits.*key.field = value;
    file.keyLines[k] = number;
  }
  return file;
}

int ReadLimitsFile(LimitsFile& file) {
  // Clears what the caller's object held, so a missing file returns 0 with the defaults, present
  // false and a zero line for each key.
  file = LimitsFile();
  file.keyLines.assign(LimitKeys().size(), 0);
  const platform::EntryKind kind = platform::Inspect(kLimitsName).kind;
  if (kind == platform::EntryKind::kMissing) return 0;
  if (kind != platform::EntryKind::kFile)
    return kind == platform::EntryKind::kDirectory ? EISDIR : EINVAL;
  platform::TextReader reader;
  if (const int err = reader.Open(kLimitsName); err != 0) return err;
  std::vector<std::string> lines;
  while (!reader.AtEnd()) lines.push_back(reader.ReadLine());
  reader.Close();
  file = ParseLimits(lines);
  return 0;
}

void ReadStationLimits(ServerConfig& config) {
  LimitsFile file;
  OrFail(ReadLimitsFile(file), "cannot open the limits file", kLimitsName);
  for (const LimitsFinding& finding : file.findings) {
    // Findings stand in line order, so the first error met is the one nearest the top of the file;
    // warnings are passed over.
    if (!finding.error) continue;
    EndWithCause(kExitBadSetting, std::string(kLimitsName) + ":" + std::to_string(finding.line) +
                                      ": " + finding.text);
  }
  config.limits = file.limits;
}

}  // namespace krv
