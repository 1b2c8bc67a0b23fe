// The register's display lines; see register_display.h.
#include "register/register_display.h"

#include "platform/console.h"
#include "platform/record_file.h"
#include "platform/run_end.h"
#include "register/record_scan.h"
#include "support/fixed_names.h"
#include "support/text.h"

namespace krv {

namespace {

std::string YesNo(bool on, Int16 width) {
  // The width includes the gap before the word, so YES and NO end in the same column.
  return PadLeft(on ? "YES" : "NO", width, ' ');
}

std::string AttributeText(const UserValues& values, AttributeColumns columns) {
  if (columns == AttributeColumns::kYesNo) {
    return YesNo(values.invoiceOn, 5) + YesNo(values.excludedUser, 6);
  }
  // E stands for invoice off, not for excluded: an excluded user without invoice reads "EX", one
  // with invoice "IX".
  std::string letters = values.invoiceOn ? "I" : "E";
  if (values.excludedUser) letters += "X";
  return letters;
}

}  // namespace

std::string DisplayLine(const std::string& callsign, const UserValues& values,
                        const DisplayStyle& style) {
  std::string line = "  " + PadLeft(callsign, 8, ' ') + "  " + values.firstDate + "  " +
                     values.lastDate + "  " + IntToText(values.vacationCount) + "  " +
                     IntToText(values.fileServerCount);
  if (style.showTotal) {
    // The sum is formed as an int and cut back to 16 bits, so counts of 30000 and 10000 show a
    // total of -25536.
    line += "  " + IntToText(static_cast<Int16>(values.vacationCount + values.fileServerCount));
  }
  return line + "   " + AttributeText(values, style.attributes);
}

void ShowRecords(const DisplayStyle& style) {
  // An empty callback lets both overloads share one loop.
  ShowRecords(style, [](const std::string&) {});
}

void ShowRecords(const DisplayStyle& style,
                 const std::function<void(const std::string& callsign)>& afterLine) {
  platform::RecordFile file;
  if (const int err = file.Open(kRegisterName)) {
    platform::Fail(err, "cannot open the user register", kRegisterName);
  }
  // Records come straight from the file, not through the index, so a callsign held by two records
  // gets two lines.
  ForEachRecord(file, [&](std::int32_t, const UserRecord& record) {
    platform::ConsoleWriteLine(DisplayLine(record.callsign, ValuesOf(record), style));
    afterLine(record.callsign);
    // Returning false would end the scan at this record.
    return true;
  });
  file.Close();
}

}  // namespace krv
