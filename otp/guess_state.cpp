// KRV.OTW and the throttle (see guess_state.h).
#include "otp/guess_state.h"

#include <cmath>

namespace krv::otp {
namespace {

// Folds only a to z, whatever the locale; other bytes must match exactly.
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool Same(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// The digit limits keep the conversions in ParseGuessState from throwing: 9 digits fit an unsigned
// of 32 bits and 18 digits fit an int64. A sign or an empty field fails as well.
bool AllDigits(const std::string& text, std::size_t most) {
  return !text.empty() && text.size() <= most &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

GuessState ParseGuessState(const std::string& bytes) {
  GuessState state;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    // A last line without a newline is still read.
    if (end == std::string::npos) end = bytes.size();
    const std::string line = bytes.substr(start, end - start);
    start = end + 1;
    std::vector<std::string> fields;
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      const std::size_t from = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
      if (i > from) fields.push_back(line.substr(from, i - from));
      // A carriage return ends a field but isn't skipped as a blank, so it is stepped over here;
      // otherwise the loop would stay on it forever.
      if (i < line.size() && line[i] == '\r') ++i;
    }
    // A line that cannot be read counts as no wrong code for nobody: the
    // file is the server's own, and only its owner may change it.
    if (fields.size() < 3 || fields[0][0] == '#') continue;
    if (!AllDigits(fields[1], 9) || !AllDigits(fields[2], 18)) continue;
    state.records.push_back({fields[0], static_cast<unsigned>(std::stoul(fields[1])),
                             static_cast<std::int64_t>(std::stoll(fields[2]))});
  }
  return state;
}

// Records with no wrong codes aren't written, so they are gone when the text is parsed again.
std::string FormatGuessState(const GuessState& state) {
  std::string bytes;
  for (const GuessRecord& record : state.records)
    if (record.wrong > 0)
      bytes += record.callsign + " " + std::to_string(record.wrong) + " " +
               std::to_string(record.lastWrong) + "\n";
  return bytes;
}

// The pointer leads into state.records: adding or removing records can leave it dangling. Case is
// ignored, and the first match wins.
GuessRecord* FindGuessRecord(GuessState& state, const std::string& callsign) {
  for (GuessRecord& record : state.records)
    if (Same(record.callsign, callsign)) return &record;
  return nullptr;
}

// The count that reaches kFreeWrongCodes waits kFirstWait, and each further wrong code doubles it
// up to kLongestWait.
std::int64_t WaitAfter(unsigned wrong) {
  if (wrong < kFreeWrongCodes) return 0;
  std::int64_t wait = kFirstWait;
  // Stopping at kLongestWait keeps a count in the millions from doubling on and overflowing.
  for (unsigned i = kFreeWrongCodes; i < wrong && wait < kLongestWait; ++i) wait *= 2;
  return wait < kLongestWait ? wait : kLongestWait;
}

std::int64_t NextLook(const GuessRecord& record) {
  return record.lastWrong + WaitAfter(record.wrong);
}

// Plays out a year of a guesser who is always wrong and looks again as soon as the throttle
// allows, then turns the number of looks into the chance that at least one would have hit.
YearlyChance GuesserYearlyChance(unsigned digits, std::uint64_t window) {
  constexpr std::int64_t kYear = 365 * 86400;
  GuessRecord record;
  YearlyChance result;
  for (std::int64_t now = 0; now < kYear; now += kRoundSeconds) {
    // Time moves in steps of kRoundSeconds, so a look falls on the first round at or after
    // NextLook. The first look waits for nothing.
    if (record.wrong > 0 && now < NextLook(record)) continue;
    ++result.looks;
    ++record.wrong;
    record.lastWrong = now;
  }
  const double hit = static_cast<double>(window) / std::pow(10.0, digits);
  // One minus the chance that every look misses: a hit chance of 0.01 over 2 looks gives 1 - 0.99
  // * 0.99 = 0.0199.
  result.chance = 1 - std::pow(1 - hit, static_cast<double>(result.looks));
  return result;
}

}  // namespace krv::otp
