// The station's one-time password file, KRV.OTP, in the users file format
// that liboath reads and writes (its usersfile functions, and the PAM
// module built on them): one line per user,
//
//   HOTP  JA1SOP  -  3132...3930  [counter [last-code [last-time]]]
//
// type, user, PIN ("-" for none), the secret in hex, then, once a code has
// been used, the counter of the last code used, that code and when. Lines
// that are not for us (comments, TOTP lines) are kept byte for byte, so the
// file stays the operator's and stays readable by liboath.
//
// The types used: "HOTP" (also "HOTP/E", "HOTP/E/6") for six digits and
// liboath's "HOTP/E/8" for eight; a bound callsign's line names its OCRA
// suite as the type ("OCRA-1:HOTP-SHA1-6:C-QH64", see ocra.h), with the
// same fields: liboath passes such a line over, and a server that knows no
// bound codes refuses that callsign rather than take plain codes from it.
#ifndef KRV_OTP_USERS_FILE_H_
#define KRV_OTP_USERS_FILE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "support/fixed_names.h"

namespace krv::otp {

using krv::kStationOtpName;     // support/fixed_names.h
using krv::kStationOtpPending;  // support/fixed_names.h
constexpr std::size_t kMaxUsersFileBytes = 1 << 20;

struct HotpUser {
  std::string type = "HOTP";
  std::string user;
  std::string pin = "-";
  std::string secretHex;
  bool hasCounter = false;
  std::uint64_t counter = 0;  // with a last code: the counter of that code
  std::string lastCode;       // empty until a code has been used
  std::string lastTime;       // liboath's local time, "2026-12-20T16:31:14L"
  unsigned digits = 6;        // from the type
  bool bound = false;         // codes bound to their command (an OCRA type)
};

// The type field of a line of `digits` digits, bound or plain.
std::string TypeFor(unsigned digits, bool bound);

// The counter of the first code not yet used: a line without a last code
// has used none, so its own counter is still good (liboath counts the same).
std::uint64_t NextCounter(const HotpUser& user);

// True when the PIN field asks for no PIN ("-"; liboath's "+" accepts any
// PIN, which here is the same as none).
bool HasNoPin(const HotpUser& user);

struct UsersFileLine {
  std::string text;      // the line as read, without its line end
  bool isUser = false;   // not blank, not a comment
  std::string fault;     // why a user line cannot be used here; empty when it can
  HotpUser hotp;         // for a user line: at least `user`, all of it without a fault
  bool changed = false;  // written anew from `hotp` instead of `text`
};

struct UsersFile {
  std::vector<UsersFileLine> lines;
};

UsersFile ParseUsersFile(const std::string& bytes);
// Unchanged lines as they were read, changed ones in liboath's own layout
// (fields separated by tabs), each ended by a line feed.
std::string FormatUsersFile(const UsersFile& file);
std::string FormatUser(const HotpUser& user);

// The first user line whose user is `callsign`, letters in either case;
// nullptr when none.
UsersFileLine* FindUser(UsersFile& file, const std::string& callsign);

// The name krv-otp gives the station in the phone apps (the otpauth
// issuer), kept in a comment line "# krv-otp issuer: JA1XYZ"; empty when
// none is. SetIssuer changes or adds that line.
std::string RecordedIssuer(const UsersFile& file);
void SetIssuer(UsersFile& file, const std::string& issuer);

// "2026-12-20T16:31:14L", from the platform's clock.
std::string LastUseTimeNow();

}  // namespace krv::otp

#endif  // KRV_OTP_USERS_FILE_H_
