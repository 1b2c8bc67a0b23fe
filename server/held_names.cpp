// The names of held files (see held_names.h).
#include "server/held_names.h"

#include "platform/dir_search.h"
#include "server/folder_search.h"
#include "server/reply_numbers.h"
#include "support/text.h"

namespace krv {

namespace {

constexpr std::size_t kHeldCallsignLength = 6;

std::string HeldCallsign(const std::string& callsign) {
  return callsign.substr(0, kHeldCallsignLength);
}

}  // namespace

bool CallsignNamesHeldFile(const std::string& callsign) {
  const std::string cut = HeldCallsign(callsign);
  // A control byte has no place in a host name (a NUL would even end it
  // early, so the name tested would not be the name written).
  for (const char c : cut) {
    if (static_cast<unsigned char>(c) < 32) return false;
  }
  return !CharInText(cut, '\\') && !CharInText(cut, '/') && !CharInText(cut, ':') &&
         cut.find("..") == std::string::npos;
}

std::string HeldFileName(const std::string& holdDir, const std::string& callsign, Int16 number) {
  return holdDir + HeldCallsign(callsign) + "." + ReplyNumberText(number);
}

std::string NextHeldFileName(const std::string& holdDir, const std::string& callsign,
                             Int16& heldNumber) {
  Int16 highest = 0;
  for (const platform::FoundFile& file : FindFilesOrFail(holdDir + HeldCallsign(callsign) + ".*")) {
    Int16 number = 0;
    if (NumberOfFileName(file.name, number) && number > highest) highest = number;
  }
  // The search never sees a name that begins with "." (an empty callsign, or
  // one that begins with a dot), so such a user's numbers in use are found
  // by the step past every name that exists.
  const auto heldName = [&holdDir, &callsign](Int16 number) {
    return HeldFileName(holdDir, callsign, number);
  };
  heldNumber = FreeNumberAfter(
      highest, [&heldName](Int16 number) { return NameFree(heldName(number)); }, heldName);
  return HeldFileName(holdDir, callsign, heldNumber);
}
}  // namespace krv
