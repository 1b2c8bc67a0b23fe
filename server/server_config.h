// The server's configuration: the "-N" switch of the command line and the
// values of KRV.SV, each with the number of the line it was read from. It
// is filled before the services start and only read after that.
#ifndef KRV_SERVER_SERVER_CONFIG_H_
#define KRV_SERVER_SERVER_CONFIG_H_

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "server/limits.h"
#include "support/bounded_text.h"
#include "support/numbers.h"

namespace krv {

// A value of KRV.SV and its line (1 for the first line of the file; 0 when
// the file ended before the value).
template <typename T>
struct Setting {
  T value{};
  int line = 0;
};

// A distribution area: a BBS name or the end of one.
struct AreaEntry {
  Text area;
  int line = 0;
};

// A file directory known by its letter.
struct DirectoryEntry {
  char letter = ' ';
  Text path;  // a prefix to which file names are appended
  Text description;
  int line = 0;
  std::string asRead;  // the value line before it was split
};

constexpr int kReplyTextCount = 11;
using ReplyText = BoundedText<79>;

// The situations the configured reply texts report, in their order in
// KRV.SV: the text of each is replyTexts[situation].
enum class Outcome {
  kReplyMade,           // W, F, H or I made its reply
  kOutsideArea,         // W, F, D or P refused: the sender's BBS is outside the areas
  kNoDirectory,         // D or P: no directory letter, or no directory has it
  kFileMailed,          // one spooled file mailed, or held for the sender
  kNoMatchingFile,      // D or P: no file of the directory matches the mask
  kNothingToSend,       // the spool held no file; S: no held file with that number
  kHeldFileSent,        // S: one held file sent
  kNotAccepted,         // a line not understood, a bad S range, a wrong password, R alone
  kErrorLimit,          // too many lines not understood: no more commands
  kInvoiceSwitchedOn,   // RY
  kInvoiceSwitchedOff,  // RN
};
static_assert(static_cast<int>(Outcome::kInvoiceSwitchedOff) + 1 == kReplyTextCount);

// A reply text, cut to its bound, and its value line as read.
struct ReplyTextSetting {
  ReplyText value;
  int line = 0;
  std::string asRead;
};

struct ServerConfig {
  // From the command line: cleared by "-N".
  bool consoleEnabled = true;

  Setting<Text> vacationInputFile;
  Setting<Text> fileServerInputFile;
  Setting<Text> spoolDir;
  Setting<Text> outputDir;
  Setting<Int16> maxVacationMessages;
  Setting<Int16> maxErrors;
  Setting<bool> defaultInvoice;
  Setting<bool> holdFiles;
  Setting<Text> holdDir;
  Setting<bool> logEnabled;
  // The areas in reverse file order (each new one goes first), the
  // directories in file order. Each list's end is the line of the
  // "*** EOF" that ended it, 0 when the end of the file ended it.
  std::vector<AreaEntry> areaList;
  int areaListEnd = 0;
  std::vector<DirectoryEntry> directoryList;
  int directoryListEnd = 0;
  std::array<ReplyTextSetting, kReplyTextCount> replyTexts;
  Setting<Text> adminPassword;

  // From LIMITS.SV, beside KRV.SV; the defaults where it says nothing.
  StationLimits limits;

  const ReplyTextSetting& replyText(Outcome outcome) const {
    return replyTexts[static_cast<std::size_t>(outcome)];
  }
  ReplyTextSetting& replyText(Outcome outcome) {
    return replyTexts[static_cast<std::size_t>(outcome)];
  }
};

}  // namespace krv

#endif  // KRV_SERVER_SERVER_CONFIG_H_
