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
  // The text of the day asked for last, made again only when the day changes.
  static platform::LocalTime day;
  static std::string text;
  if (text.empty() || now.year != day.year || now.month != day.month || now.day != day.day) {
    day = now;
    text = DateText(static_cast<Int16>(now.year), static_cast<Int16>(now.month),
                    static_cast<Int16>(now.day));
  }
  return text;
}

}  // namespace krv
