// The names of held files in the hold directory: the sender's callsign cut
// to six, a dot and a number taken as the replies' numbers are.
#ifndef KRV_SERVER_HELD_NAMES_H_
#define KRV_SERVER_HELD_NAMES_H_

#include <string>

#include "support/numbers.h"

namespace krv {

// False for a callsign (cut to 6) holding "\", "/", ":", ".." or a byte
// from 0 to 31: it names no held file.
bool CallsignNamesHeldFile(const std::string& callsign);
// holdDir + callsign cut to 6 + "." + NNN.
std::string HeldFileName(const std::string& holdDir, const std::string& callsign, Int16 number);
// The next held file of `callsign`, numbered as the replies are: past the
// highest number found and every name in use; sets heldNumber. Only for a
// callsign for which CallsignNamesHeldFile is true.
std::string NextHeldFileName(const std::string& holdDir, const std::string& callsign,
                             Int16& heldNumber);

}  // namespace krv

#endif  // KRV_SERVER_HELD_NAMES_H_
