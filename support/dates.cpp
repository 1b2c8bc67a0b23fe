// YYMMDD dates; see dates.h.
#include "support/dates.h"

#include "platform/clock.h"
#include "support/text.h"

namespace krv {

std::string DateText(Int16 year, Int16 month, Int16 day) {
  return TextAfter(NumberText(year), 2) + PadLeft(NumberText(month), 2, '0') +
         PadLeft(NumberText(day), 2, '0');
}

std::string TodayText() {
  const platform::LocalTime now = platform::Now();
  return DateText(static_cast<Int16>(now.year), static_cast<Int16>(now.month),
                  static_cast<Int16>(now.day));
}

}  // namespace krv
