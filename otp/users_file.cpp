// Reading and writing the users file (see users_file.h).
#include "otp/users_file.h"

#include <cstdio>

#include "otp/ocra.h"
#include "platform/clock.h"

namespace krv::otp {
namespace {

// Starts with "#", so ParseUsersFile takes the line for a comment and never for a user. The blank
// at the end belongs to the prefix.
constexpr const char* kIssuerComment = "# krv-otp issuer: ";

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    // Blanks at the end of a line leave an empty run here, which must not become a field.
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// Empty text fails, so an empty field never passes as a number or as hex.
bool AllOf(const std::string& text, const char* allowed) {
  return !text.empty() && text.find_first_not_of(allowed) == std::string::npos;
}

char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameCallsign(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

// Fills `line.hotp` from the fields; the fault, or empty.
std::string ReadUser(const std::vector<std::string>& fields, UsersFileLine& line) {
  HotpUser& hotp = line.hotp;
  hotp.type = fields[0];
  // Set before the field count is tested, so that FindUser still finds a line that is too short
  // and the refusal names its fault instead of a missing line.
  if (fields.size() > 1) hotp.user = fields[1];
  if (fields.size() < 4) return "has fewer than four fields (type, user, PIN, secret)";
  hotp.pin = fields[2];
  hotp.secretHex = fields[3];
  // Six digits is what the phone apps show; liboath's default event type.
  if (hotp.type == "HOTP" || hotp.type == "HOTP/E" || hotp.type == "HOTP/E/6") {
    hotp.digits = 6;
  } else if (hotp.type == "HOTP/E/8") {
    hotp.digits = 8;
  } else if (hotp.type == BoundSuite(6) || hotp.type == BoundSuite(8)) {
    hotp.digits = hotp.type == BoundSuite(6) ? 6 : 8;
    hotp.bound = true;
  } else {
    return "is of type " + hotp.type + ": only HOTP lines of six or eight digits (HOTP, " +
           "HOTP/E/8) and bound ones (" + BoundSuite(6) + ", " + BoundSuite(8) + ") are used here";
  }
  // Two hex digits make one byte, hence the even number.
  if (!AllOf(hotp.secretHex, "0123456789abcdefABCDEF") || hotp.secretHex.size() % 2 != 0)
    return "has a secret that is not an even number of hex digits";
  if (fields.size() > 4) {
    // Nineteen digits fit 64 bits, the largest being 9999999999999999999, so stoull cannot
    // overflow and throw; twenty digits could.
    if (!AllOf(fields[4], "0123456789") || fields[4].size() > 19)
      return "has a counter that is not a number";
    hotp.hasCounter = true;
    hotp.counter = std::stoull(fields[4]);
  }
  // Whether this field is there decides how NextCounter reads the counter.
  if (fields.size() > 5) hotp.lastCode = fields[5];
  if (fields.size() > 6) hotp.lastTime = fields[6];
  return "";
}

}  // namespace

// The result must be a type that ReadUser takes: plain "HOTP" reads back as six digits.
std::string TypeFor(unsigned digits, bool bound) {
  if (bound) return BoundSuite(digits);
  return digits == 8 ? "HOTP/E/8" : "HOTP";
}

std::string RecordedIssuer(const UsersFile& file) {
  const std::string prefix = kIssuerComment;
  for (const UsersFileLine& line : file.lines)
    if (!line.isUser && line.text.rfind(prefix, 0) == 0) return line.text.substr(prefix.size());
  return "";
}

void SetIssuer(UsersFile& file, const std::string& issuer) {
  const std::string prefix = kIssuerComment;
  // Only the first issuer line is replaced, the same one RecordedIssuer reads.
  for (UsersFileLine& line : file.lines) {
    if (!line.isUser && line.text.rfind(prefix, 0) == 0) {
      line.text = prefix + issuer;
      return;
    }
  }
  UsersFileLine line;
  line.text = prefix + issuer;
  // Inserting at the front moves the other lines, so pointers from an earlier FindUser no longer
  // hold.
  file.lines.insert(file.lines.begin(), line);
}

// With a last code the counter is the one last used; without one it is the next to use. A line
// with counter 5 alone gives 5, and with a code after it 6.
std::uint64_t NextCounter(const HotpUser& user) {
  return user.counter + (user.lastCode.empty() ? 0 : 1);
}

bool HasNoPin(const HotpUser& user) {
  return user.pin == "-" || user.pin == "+";
}

UsersFile ParseUsersFile(const std::string& bytes) {
  UsersFile file;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    // The last line may lack its line feed; FormatUsersFile adds one when the file is written.
    if (end == std::string::npos) end = bytes.size();
    UsersFileLine line;
    line.text = bytes.substr(start, end - start);
    if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    start = end + 1;
    const std::vector<std::string> fields = Fields(line.text);
    // Comments and blank lines are kept as lines too, so that writing the file back does not lose
    // them. Blanks before "#" do not matter, since Fields skips them.
    line.isUser = !fields.empty() && fields[0][0] != '#';
    if (line.isUser) line.fault = ReadUser(fields, line);
    file.lines.push_back(std::move(line));
  }
  return file;
}

std::string FormatUser(const HotpUser& user) {
  std::string line = user.type + "\t" + user.user + "\t" + user.pin + "\t" + user.secretHex;
  // Fields are known by position, so the counter must be written whenever a last code follows, and
  // the time only after a code; otherwise ReadUser would take one for the other.
  if (user.hasCounter || !user.lastCode.empty()) {
    line += "\t" + std::to_string(user.counter);
    if (!user.lastCode.empty()) {
      line += "\t" + user.lastCode;
      if (!user.lastTime.empty()) line += "\t" + user.lastTime;
    }
  }
  return line;
}

// Only lines marked as changed are rebuilt, with tabs between the fields; the others, faulty ones
// included, keep their text.
std::string FormatUsersFile(const UsersFile& file) {
  std::string bytes;
  // Skipped
  for (const UsersFileLine& line : file.lines)
    bytes += (line.changed ? FormatUser(line.hotp) : line.text) + "\n";
  return bytes;
}

// The first match wins, faulty or not, with the case of ASCII letters ignored. The pointer holds
// only while file.lines is not added to or reordered.
UsersFileLine* FindUser(UsersFile& file, const std::string& callsign) {
  for (UsersFileLine& line : file.lines)
    if (line.isUser && SameCallsign(line.hotp.user, callsign)) return &line;
  return nullptr;
}

std::string LastUseTimeNow() {
  const platform::LocalTime t = platform::Now();
  char text[32];
  // Holds no blank, so Fields reads it back as one field.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dL", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

}  // namespace krv::otp
