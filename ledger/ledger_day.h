// The ledger's day: the station's local date as a count of days, so that
// "31 days kept" and "the next day" are plain arithmetic.
#ifndef KRV_LEDGER_LEDGER_DAY_H_
#define KRV_LEDGER_LEDGER_DAY_H_

#include <cstdint>
#include <string>

namespace krv {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar
// (1970-01-01 gives 0, which the ledger never stores: a free slot).
std::uint32_t DayNumber(int year, int month, int day);
// «2027-01-04».
std::string DayText(std::uint32_t dayNumber);
// The station's day now, from the platform's clock.
std::uint32_t StationDay();

}  // namespace krv

#endif  // KRV_LEDGER_LEDGER_DAY_H_
