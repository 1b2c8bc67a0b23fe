// The shares of LIMITS.SV; see share_limits.h.
#include "server/share_limits.h"

#include <cerrno>
#include <cstdint>

#include "platform/text_reader.h"
#include "support/file_exists.h"

namespace krv {

namespace {

// Decimal digits only, at most 2^63 - 1.
bool ReadCount(const std::string& text, std::uint64_t& value) {
  // Eighteen digits give at most 999,999,999,999,999,999, which is below 2^63 - 1, so the loop
  // needs no overflow check of its own.
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

// A line of one word gives an empty value, which ReadCount refuses. For "KEY 100 200" the value
// becomes "100 ...", refused at the blank.
void SplitKeyValue(const std::string& line, std::string& key, std::string& value) {
  std::size_t pos = 0;
  const auto word = [&] {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') ++pos;
    return line.substr(start, pos - start);
  };
  key = word();
  value = word();
  if (!word().empty()) value += " ...";  // more than one value word: no count
}

}  // namespace

ShareLimitsRead ReadShareLimits(const std::string& name) {
  ShareLimitsRead read;
  if (!FileExists(name)) return read;
  platform::TextReader file;
  if (const int err = file.Open(name)) {
    read.err = err;
    return read;
  }
  while (!file.AtEnd()) {
    const std::string line = file.ReadLine();
    std::string key, value;
    SplitKeyValue(line, key, value);
    std::uint64_t* target = nullptr;
    if (key == kBytesPerSenderKey) target = &read.shares.perSender;
    if (key == kBytesPerStationKey) target = &read.shares.station;
    // A blank line is passed over here too, its key being empty. A known key given twice keeps the
    // later value.
    if (target == nullptr) continue;
    // The digits before a bad character stay in the target: "64k" leaves 64 there, so a caller has
    // to look at problem before it uses shares.
    if (!ReadCount(value, *target)) {
      read.problem = key + " must be a count of bytes (0 for no limit), not «" + value + "»";
      read.line = file.LinesRead();
      return read;
    }
  }
  return read;
}

}  // namespace krv
