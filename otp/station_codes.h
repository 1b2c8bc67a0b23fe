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

// Tests `word` from `callsign` against the KRV.OTP in the current
// directory. A code is accepted only once the file says it is spent and
// that is on stable storage, so no code ever works twice, a crash right
// after included. A file that others may read, that is not a regular file
// or cannot be read refuses every word. Each refusal and acceptance puts
// one line for the operator on standard error, never the word itself.
PasswordTest TestStationPassword(const std::string& callsign, const std::string& word);

// What the station's KRV.OTP says, for the station check and `krv-otp
// status`: read only, nothing changes.
struct StationUser {
  std::string callsign;
  std::uint64_t nextCounter = 0;
  std::string lastTime;  // empty before the first use
  std::string fault;     // why the line cannot be used; empty when it can
};
struct StationCodes {
  bool present = false;
  std::string refusal;  // why U and "!" are refused outright; empty when not
  unsigned permissions = 0;
  std::vector<StationUser> users;
};
StationCodes ReadStationCodes();

// Why a KRV.OTP so read refuses U and "!", or empty when it does not.
std::string FileRefusal(const platform::PrivateFileRead& read);

// A callsign as it may appear in a line for the operator: control bytes
// and bytes above 126 shown as "?".
std::string Printable(const std::string& text);

}  // namespace krv::otp

#endif  // KRV_OTP_STATION_CODES_H_
