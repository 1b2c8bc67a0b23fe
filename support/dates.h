// Dates as the register and the replies write them: YYMMDD.
#ifndef KRV_SUPPORT_DATES_H_
#define KRV_SUPPORT_DATES_H_

#include <string>

#include "support/numbers.h"

namespace krv {

// YYMMDD.
std::string DateText(Int16 year, Int16 month, Int16 day);
// DateText of the host's local date.
std::string TodayText();

}  // namespace krv

#endif  // KRV_SUPPORT_DATES_H_
