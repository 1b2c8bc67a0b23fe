// The password test of U and "!" with one-time passwords (see
// station_codes.h).
#include "otp/station_codes.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "otp/hotp.h"
#include "otp/users_file.h"
#include "platform/console.h"
#include "platform/private_file.h"

namespace krv::otp {
namespace {

// A spent code recognised this far behind the counter is named as such, so
// that the operator learns of a replayed one.
constexpr std::uint64_t kSpentLookBack = 100;

std::string Mode(unsigned permissions) {
  char text[8];
  // The mask leaves twelve bits, so four octal digits always suffice: a regular file's 0640 prints
  // as "0640".
  std::snprintf(text, sizeof text, "%04o", permissions & 07777);
  return text;
}

void Tell(const std::string& text) {
  platform::ErrorLine("krv-server: one-time passwords: " + text);
}

PasswordTest Refuse(const std::string& why) {
  Tell(why + "; U and ! refused for the rest of this run");
  return PasswordTest::kRefused;
}

}  // namespace

std::string Printable(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The cast makes bytes above 127 compare as large numbers even where char is signed. Each byte
    // outside printable ASCII becomes one "?", so a control sequence in a received name does not
    // reach the terminal.
    out += byte < 32 || byte > 126 ? '?' : c;
  }
  return out;
}

std::string FileRefusal(const platform::PrivateFileRead& read) {
  // Tested before the error, so that a link is named as one even when the read also reports an
  // error.
  if (read.kind == platform::PrivateFileKind::kLink)
    return "is a symbolic link, not the file itself";
  if (read.err != 0) return std::string("cannot be read: ") + std::strerror(read.err);
  if (read.kind != platform::PrivateFileKind::kFile) return "is not a regular file";
  // Any bit for group or others is enough: 0640 leaves 040 and is refused, 0600 leaves 0.
  if (read.permissions & 077)
    return "can be read or changed by others (mode " + Mode(read.permissions) +
           "); make it the owner's alone with chmod 600 KRV.OTP";
  return "";
}

PasswordTest TestStationPassword(const std::string& callsign, const std::string& word) {
  const platform::PrivateFileRead read =
      platform::ReadPrivateFile(kStationOtpName, kMaxUsersFileBytes);
  // Only a plainly missing file hands the test back as not in use; any other trouble refuses.
  if (read.kind == platform::PrivateFileKind::kMissing && read.err == 0)
    return PasswordTest::kNotInUse;
  if (const std::string why = FileRefusal(read); !why.empty())
    return Refuse(std::string(kStationOtpName) + " " + why);

  UsersFile file = ParseUsersFile(read.bytes);
  UsersFileLine* line = FindUser(file, callsign);
  const std::string who = Printable(callsign);
  if (line == nullptr) return Refuse(who + " has no line in " + std::string(kStationOtpName));
  if (!line->fault.empty()) return Refuse("the line of " + who + " " + line->fault);
  HotpUser& user = line->hotp;
  const std::optional<std::string> secret = SecretFromHex(user.secretHex);
  if (!secret) return Refuse("the line of " + who + " has a secret that is not hex");

  // With a PIN the word is the PIN, then the code, as liboath's PAM module
  // takes them.
  std::string code = word;
  if (!HasNoPin(user)) {
    // For a PIN of "12" the word "12755224" leaves "755224". A wrong PIN ends here, before any
    // code is compared.
    if (word.size() < user.pin.size() || word.compare(0, user.pin.size(), user.pin) != 0)
      return Refuse("a wrong PIN or code from " + who);
    code = word.substr(user.pin.size());
  }
  const std::uint64_t next = NextCounter(user);
  const std::optional<std::uint64_t> found = FindCode(*secret, next, kAcceptWindow, code);
  if (!found) {
    // The smaller of the two keeps next - back from going below zero: next 250 searches 150 to
    // 249, next 3 searches 0 to 2, and next 0 gives an empty window. The result only picks the
    // message; both ways refuse.
    const std::uint64_t back = std::min(next, kSpentLookBack);
    if (FindCode(*secret, next - back, back, code))
      return Refuse("a code of " + who + " that was already used or skipped (replayed?)");
    return Refuse("a wrong code from " + who + " (not one of the next " +
                  std::to_string(kAcceptWindow) + ")");
  }

  user.hasCounter = true;
  // Any counters between `next` and the match are passed over as well and will not be accepted
  // later.
  user.counter = *found;
  user.lastCode = code;
  user.lastTime = LastUseTimeNow();
  line->changed = true;
  // The use is written down before the code is accepted. If that fails the code is refused, since
  // the file would still count it as unused.
  if (const int err =
          platform::ReplacePrivateFile(kStationOtpName, kStationOtpPending, FormatUsersFile(file)))
    return Refuse("cannot record the use of a code of " + who + ": " + std::strerror(err));
  Tell("code " + std::to_string(*found) + " of " + who + " accepted and spent");
  return PasswordTest::kAccepted;
}

StationCodes ReadStationCodes() {
  StationCodes codes;
  const platform::PrivateFileRead read =
      platform::ReadPrivateFile(kStationOtpName, kMaxUsersFileBytes);
  if (read.kind == platform::PrivateFileKind::kMissing && read.err == 0) return codes;
  codes.present = true;
  codes.permissions = read.permissions;
  codes.refusal = FileRefusal(read);
  // A file refused only for its permissions is still parsed, so its users are listed beside the
  // refusal.
  if (read.err != 0 || read.kind != platform::PrivateFileKind::kFile) return codes;
  for (const UsersFileLine& line : ParseUsersFile(read.bytes).lines) {
    if (!line.isUser) continue;
    StationUser user{line.hotp.user, NextCounter(line.hotp), line.hotp.lastTime, line.fault};
    // Decoded just to test it; a fault the parser found stays as it is.
    if (user.fault.empty() && !SecretFromHex(line.hotp.secretHex))
      user.fault = "has a secret that is not hex";
    codes.users.push_back(user);
  }
  return codes;
}

}  // namespace krv::otp
