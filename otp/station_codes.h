// One-time passwords for the remote maintenance commands U and "!". When
// the station has a KRV.OTP, their password word must be one of the next
// codes of the sender's line there, and a code once accepted is spent.
#ifndef KRV_OTP_STATION_CODES_H_
#define KRV_OTP_STATION_CODES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/private_file.h"

namespace krv::otp {

enum class PasswordTest {
  kNotInUse,  // no KRV.OTP: the configured password decides
  kAccepted,  // a fresh code, and its use is on disk
  kRefused,
};

// One U or "!" as the server hands it over.
struct CodeAttempt {
  std::string callsign;
  // What stands after the command's second word: the PIN if the line has
  // one, then the code; one blank inside the code ("541 426") is allowed.
  std::string word;
  // The command a bound code must have been made for (see BoundCommand).
  std::string command;
  // An earlier wrong password of this run shut U and "!": nothing is
  // accepted, but a fresh code is still spent.
  bool passShut = false;
};

// Why a code was refused: one fixed word each, for the log's line.
namespace refusal {
constexpr const char* kWrong = "wrong";            // none of the next codes
constexpr const char* kReplayed = "replayed";      // already used, or skipped over
constexpr const char* kShut = "shut";              // an earlier wrong password shut the pass
constexpr const char* kThrottled = "throttled";    // wrong codes in a row: not yet looked at
constexpr const char* kPin = "pin";                // the PIN in front of the code is wrong
constexpr const char* kNotBound = "not-bound";     // a plain code from a bound callsign
constexpr const char* kNoLine = "no-line";         // the callsign has no line
constexpr const char* kBadLine = "bad-line";       // the callsign's line cannot be used
constexpr const char* kBadFile = "bad-file";       // KRV.OTP or KRV.OTW cannot be used
constexpr const char* kUnrecorded = "unrecorded";  // the use of the code could not be stored
}  // namespace refusal

struct CodeVerdict {
  PasswordTest test = PasswordTest::kNotInUse;
  std::string reason;  // one of `refusal`, when refused
  bool spent = false;  // the code was fresh, and is spent now though refused
  std::string detail;  // a line for the operator, never the code
};

// Tests `attempt` against the KRV.OTP in the current directory. Every
// fresh code of the sender is spent, accepted or not: the file says so and
// that is on stable storage before the verdict, so no code that crossed
// the air ever works later, a crash right after included. Wrong codes are
// counted in KRV.OTW and throttle the callsign (guess_state.h). A file that
// others may read, that is not a regular file or cannot be read refuses
// every word. Each refusal and acceptance puts one line for the operator on
// standard error, never the word itself.
CodeVerdict TestStationPassword(const CodeAttempt& attempt);

// What TestStationPassword would answer now, with nothing written and
// nothing on standard error (krv-otp verify).
CodeVerdict JudgeStationPassword(const CodeAttempt& attempt);

// The text a bound code is made for: the command line without its code
// ("! ls_files", "U HELP.SV"), and for an upload each line of the file
// after it, each after a line feed.
std::string BoundCommand(const std::string& commandLine, const std::vector<std::string>& lines);

// What the station's KRV.OTP says, for the station check and `krv-otp
// status`: read only, nothing changes.
struct StationUser {
  std::string callsign;
  std::uint64_t nextCounter = 0;
  std::string lastTime;  // empty before the first use
  std::string fault;     // why the line cannot be used; empty when it can
  unsigned digits = 6;
  bool bound = false;
  bool pin = false;
  std::size_t secretBytes = 0;
  bool duplicate = false;     // a later line of a callsign that has one above: never used
  unsigned wrong = 0;         // wrong codes in a row
  std::int64_t nextLook = 0;  // with 3 or more: when its codes are looked at again
};
struct StationCodes {
  bool present = false;
  std::string refusal;  // why U and "!" are refused outright; empty when not
  unsigned permissions = 0;
  unsigned owner = 0;
  std::string issuer;
  std::vector<StationUser> users;
  std::vector<std::string> warnings;  // sentences for the operator
};
StationCodes ReadStationCodes();

// True when at least one callsign can authenticate.
bool AnyUsable(const StationCodes& codes);

// Why a KRV.OTP so read refuses U and "!", or empty when it does not.
std::string FileRefusal(const platform::PrivateFileRead& read);

// A callsign as it may appear in a line for the operator: control bytes
// and bytes above 126 shown as "?".
std::string Printable(const std::string& text);

}  // namespace krv::otp

#endif  // KRV_OTP_STATION_CODES_H_
