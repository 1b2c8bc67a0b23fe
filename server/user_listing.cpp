// The server's display mode; see user_listing.h.
#include "server/user_listing.h"

#include <string>

#include "platform/console.h"
#include "platform/run_end.h"
#include "register/register_display.h"
#include "support/file_exists.h"
#include "support/fixed_names.h"

namespace krv {

// Prints the register as a table on the console. The title comes before the file is looked for, so
// it appears in both outcomes. FileExists asks for read and write access, so a read-only register
// counts as missing.
void ShowUserRegister() {
  platform::ConsoleWriteLine("*** KRV-Server Display mode ***");
  if (!FileExists(kRegisterName)) {
    platform::ConsoleWriteLine(std::string("No file : ") + kRegisterName + "...");
    platform::EndRun(0);
  }
  platform::ConsoleWriteLine("  Callsign___First____Last___Mail_Server__Total___Attr_");
  ShowRecords(DisplayStyle{});
  platform::ConsoleWriteLine("  -----------------------------------------------------");
}

}  // namespace krv
