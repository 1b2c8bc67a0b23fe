// What the File server's commands leave for the replies they make: the
// command being carried out, the file it names, the held number. Never
// cleared between commands, so a reply shows what the last command set.
#ifndef KRV_SERVER_COMMAND_STATE_H_
#define KRV_SERVER_COMMAND_STATE_H_

#include <cstdint>
#include <string>

#include "support/bounded_text.h"
#include "support/numbers.h"

namespace krv {

struct CommandState {
  Text currentCommand;
  Text currentCommandArg;
  char commandLetter = '\0';  // the character 0 until a command or a reply sets it
  Text requestedName;
  Text currentFileName;
  std::string currentFilePath;  // built from a directory: never cut
  bool distributionAllowed = false;
  Int16 heldNumber = 0;
  std::uint64_t replyBytes = 0;  // the size of the reply WriteReply made last
  // Where the command line being carried out begins in the input mail.
  std::uint64_t lineOffset = 0;

  // Once per run: the spool is emptied before the first batch file or
  // command runs, and after one wrong password U and "!" are shut.
  bool spoolEmptied = false;
  bool passwordRefused = false;
};

}  // namespace krv

#endif  // KRV_SERVER_COMMAND_STATE_H_
