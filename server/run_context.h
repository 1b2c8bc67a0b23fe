// The server's process-wide values: one RunContext per run, passed by
// reference to every operation, so that tests can make fresh ones.
//
// At construction every value is zero, empty, false or closed, except
// consoleEnabled, which starts true.
#ifndef KRV_SERVER_RUN_CONTEXT_H_
#define KRV_SERVER_RUN_CONTEXT_H_

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/run_end.h"
#include "platform/text_reader.h"
#include "platform/text_writer.h"
#include "platform/unique_fd.h"
#include "register/register_index.h"
#include "register/user_record.h"
#include "support/bounded_text.h"
#include "support/numbers.h"

// A distribution area: a BBS name or the end of one.
struct AreaEntry {
  Text area;
};

// A file directory known by its letter.
struct DirectoryEntry {
  char letter = ' ';
  Text path;  // a prefix to which file names are appended
  Text description;
};

// A template's text, line by line as the text reader gives it.
using TemplateLines = std::vector<std::string>;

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

struct RunContext {
  // Configuration, read once from KRV.SV.
  Text vacationInputFile;
  Text fileServerInputFile;
  Text spoolDir;
  Text outputDir;
  Int16 maxVacationMessages = 0;
  Int16 maxErrors = 0;
  bool defaultInvoice = false;
  bool holdFiles = false;
  Text holdDir;
  bool logEnabled = false;
  // The areas in reverse file order (each new one goes first), the
  // directories in file order.
  std::vector<AreaEntry> areaList;
  std::vector<DirectoryEntry> directoryList;
  std::array<ReplyText, kReplyTextCount> replyTexts;
  Text adminPassword;

  // Program switch: cleared by "-N".
  bool consoleEnabled = true;

  // Reply numbering and counters.
  Int16 lastReplyNumber = 0;  // 0: the output directory is not scanned yet
  Int16 repliesMade = 0;

  // Message values, refilled by the header reader; a missing header keeps
  // the previous message's value.
  Text msgDate;
  Text msgId;
  char msgType = '\0';
  Text msgFrom;
  Text msgTo;
  Text msgSubject;
  Text fromCall;
  Text fromBbs;
  Text toCall;
  Text toBbs;
  bool fromServerMail = false;
  Int16 lineCount = 0;

  // User values of the sender of the message being handled.
  UserValues user;

  // Command values of the File server; never cleared between commands.
  Text currentCommand;
  Text currentCommandArg;
  char commandLetter = '\0';  // the character 0 until a command or a reply sets it
  Text requestedName;
  Text currentFileName;
  std::string currentFilePath;  // built from a directory: never cut
  bool distributionAllowed = false;
  Int16 heldNumber = 0;

  // Once per run: the spool is emptied before the first batch file or
  // command runs, and after one wrong password U and "!" are shut.
  bool spoolEmptied = false;
  bool passwordRefused = false;

  // The invoice of the current message.
  bool invoiceOpen = false;
  std::shared_ptr<const TemplateLines> invoiceTemplate;
  std::size_t invoiceTemplateLine = 0;  // the next line of the tail
  platform::TextWriter invoiceReply;
  std::string invoiceReplyName;  // built from a directory: never cut

  // Open files.
  platform::TextReader inputMail;
  platform::TextWriter logFile;

  // Kept from one message to the next (server/kept_files.h).
  std::map<std::string, std::shared_ptr<const TemplateLines>> keptTemplates;
  RegisterIndex registerIndex;

  // The station lock, held from the command line to the end of the process.
  platform::UniqueFd stationLock;

  // The exit handler installed before the server's own.
  platform::ExitHandler previousExitHandler = nullptr;
};

inline const ReplyText& ReplyTextOf(const RunContext& ctx, Outcome outcome) {
  return ctx.replyTexts[static_cast<std::size_t>(outcome)];
}

#endif  // KRV_SERVER_RUN_CONTEXT_H_
