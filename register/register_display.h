// The register shown line by line, as the server's display mode and the
// register editor both show it.
#ifndef KRV_REGISTER_REGISTER_DISPLAY_H_
#define KRV_REGISTER_REGISTER_DISPLAY_H_

#include <functional>
#include <string>

#include "register/user_record.h"

namespace krv {

// How a line of a register display ends: the server shows the attributes
// as letters ("I" or "E", then "X" when excluded), the editor as YES/NO
// columns, and the editor's view of one entry has no total.
enum class AttributeColumns { kLetters, kYesNo };
struct DisplayStyle {
  bool showTotal = true;  // the two counts added, after them
  AttributeColumns attributes = AttributeColumns::kLetters;
};

// One line of a display: the callsign, the two dates, the two counts, and
// the columns `style` asks for.
std::string DisplayLine(const std::string& callsign, const UserValues& values,
                        const DisplayStyle& style);

// One DisplayLine per record of the existing register, in file order, on
// the console; a failure of the file ends the run.
void ShowRecords(const DisplayStyle& style);
// The same, calling `afterLine` with each record's callsign after its line.
void ShowRecords(const DisplayStyle& style,
                 const std::function<void(const std::string& callsign)>& afterLine);

}  // namespace krv

#endif  // KRV_REGISTER_REGISTER_DISPLAY_H_
