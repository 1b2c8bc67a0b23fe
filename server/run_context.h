// The server's process-wide values: one RunContext per run, passed by
// reference to every operation, so that tests can make fresh ones.
//
// At construction every value is zero, empty, false or closed, except
// consoleEnabled, which starts true.
#ifndef KRV_SERVER_RUN_CONTEXT_H_
#define KRV_SERVER_RUN_CONTEXT_H_

#include <array>
#include <vector>

#include "platform/files.h"
#include "platform/run_end.h"
#include "support/support.h"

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

constexpr int kReplyTextCount = 11;
using ReplyText = BoundedText<79>;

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
  Int16 vacationCount = 0;
  Int16 fileServerCount = 0;
  Text firstDate;
  Text lastDate;
  bool invoiceOn = false;
  bool excludedUser = false;

  // Command values of the File server; never cleared between commands.
  Text currentCommand;
  Text currentCommandArg;
  char commandLetter = ' ';
  Text requestedName;
  Text currentFileName;
  Text currentFilePath;
  bool distributionAllowed = false;
  Int16 heldNumber = 0;

  // The invoice of the current message.
  bool invoiceOpen = false;
  platform::TextReader invoiceTemplate;
  platform::TextWriter invoiceReply;
  Text invoiceReplyName;

  // Open files.
  platform::TextReader inputMail;
  platform::TextWriter logFile;

  // The exit handler installed before the server's own.
  platform::ExitHandler previousExitHandler = nullptr;
};

#endif  // KRV_SERVER_RUN_CONTEXT_H_
