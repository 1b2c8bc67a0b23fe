// The wrong codes of each callsign, kept in KRV.OTW beside KRV.OTP, and the
// throttle they set: after three wrong codes in a row a callsign's codes
// are looked at no more than once an hour, the wait doubling with each
// further wrong code up to once a day; the right code ends it.
//
// KRV.OTW is a text file of the station's user alone, one line a
// callsign that has wrong codes in a row:
//
//   JA1SOP 4 1799999999
//
// callsign, wrong codes in a row, and when the last of them was looked at
// (seconds since the epoch). A callsign without a line has none; the file
// is changed only under the station lock.
#ifndef KRV_OTP_GUESS_STATE_H_
#define KRV_OTP_GUESS_STATE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "support/fixed_names.h"

namespace krv::otp {

using krv::kGuessStateName;     // support/fixed_names.h
using krv::kGuessStatePending;  // support/fixed_names.h
constexpr unsigned kFreeWrongCodes = 3;
constexpr std::int64_t kFirstWait = 3600;
constexpr std::int64_t kLongestWait = 86400;
// The rounds the guide sets up: the BBS starts the server every 5 minutes.
constexpr std::int64_t kRoundSeconds = 300;

struct GuessRecord {
  std::string callsign;
  unsigned wrong = 0;          // wrong codes in a row
  std::int64_t lastWrong = 0;  // when the last one was looked at
};

struct GuessState {
  std::vector<GuessRecord> records;
};

GuessState ParseGuessState(const std::string& bytes);
std::string FormatGuessState(const GuessState& state);

// The record of `callsign`, letters in either case; nullptr when none.
GuessRecord* FindGuessRecord(GuessState& state, const std::string& callsign);

// How long after its `wrong`-th wrong code in a row a callsign's next code
// is looked at: 0 for the first three, then 1 h, 2 h, 4 h, ... at most 24 h.
std::int64_t WaitAfter(unsigned wrong);

// When the codes of `record` are looked at again; at or before `now`
// when they are now.
std::int64_t NextLook(const GuessRecord& record);

// The chance that a guesser who sends one code every round for a year,
// under this throttle, hits one of the `window` live codes of `digits`
// digits (no right code in between resets it for him), and the codes
// looked at in that year.
struct YearlyChance {
  double chance = 0;
  std::uint64_t looks = 0;
};
YearlyChance GuesserYearlyChance(unsigned digits, std::uint64_t window);

}  // namespace krv::otp

#endif  // KRV_OTP_GUESS_STATE_H_
