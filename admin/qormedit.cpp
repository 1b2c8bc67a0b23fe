// QORMEDIT: the operator's console editor of the user register USER.SV.
//
// Reads one command line at a time from standard input (a CR, a CR LF or a
// lone LF ends a line; Ctrl-Z ends the input) and lists, adds,
// edits or deletes register entries. Every command opens the register, does
// its work and closes it again, since the server may run between commands.
//
// Each change of USER.SV (an entry added or rewritten, a delete) is made
// under the station lock, which a server run holds from start to end: a
// change waits for a run, and never interleaves with a run's own writes.
//
// Ends: 0 after Q (or the end of the input, which acts as Q), 1 after a
// delete of a callsign that is not in the register, 255 on a break key, and
// the errno of a failed file or console operation, reported on the console
// (on standard error when standard output is what failed).
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/lock_file.h"
#include "platform/program_info.h"
#include "platform/program_start.h"
#include "platform/run_end.h"
#include "register/register.h"
#include "support/fixed_names.h"
#include "support/station_lock.h"
#include "support/support.h"

namespace {

constexpr const char* kMarker = " First";
const RegisterSettings kSettings{kMarker, true};
constexpr const char* kTempName = "USER_TMP.SV";
// Kept records are written to USER_TMP.SV in blocks of about this size.
constexpr std::size_t kCopyBlock = 64 * 1024;

constexpr const char* kCommandPrompt = "Command(List,Add,Edit,Delete,Help,Quit): ";
constexpr const char* kSubCommandPrompt =
    "  SubCommand(Delete,Vacation_server,File_server,Invoice,eXclude,Help): ";

// Set just before the program ends by its own decision (Q, or the failed
// delete check), so the exit handler reports every other end as a failure.
bool planned_end = false;

std::string FatalReport(int code) {
  const std::string reason =
      code == platform::kExitOutOfMemory ? "out of memory" : std::strerror(code);
  return "QORMEDIT: fatal error " + std::to_string(code) + " (" + reason + ")";
}

// The report goes to standard error when it cannot be written to standard
// output (it is often standard output that failed); the run still ends with
// the number of the first failure.
void ReportFatalError(int code) {
  if (planned_end || code == 0 || code == platform::kExitBreak) return;
  platform::ConsoleWriteLine(FatalReport(code));
  if (platform::TryConsoleFlush() != 0) platform::ErrorLine(FatalReport(code));
}

[[noreturn]] void EndByChoice(int code) {
  // Output still pending is written while a failure can still be reported.
  platform::ConsoleFlush();
  planned_end = true;
  platform::EndRun(code);
}

// The run's state: the current user values and whether the input has ended.
struct Editor {
  UserValues user;
  bool inputEnded = false;
};

// Shows `prompt` and reads one line, cut to 255 bytes. At the end of the
// input it gives the empty line, ends the prompt's line on the console and
// notes the end.
std::string ReadInputLine(Editor& editor, const char* prompt) {
  platform::ConsoleWrite(prompt);
  std::string line;
  if (!platform::ConsoleReadLine(line)) {
    platform::ConsoleWriteLine("");
    editor.inputEnded = true;
    return {};
  }
  return Cut(line);
}

void ListRegister() {
  if (!FileExists(kRegisterName)) {
    platform::ConsoleWriteLine(std::string("Nothing file: ") + kRegisterName);
    return;
  }
  platform::ConsoleWriteLine("  Callsign___First____Last___Mail_Server__Total_Invoice_Exclusive");
  ShowRecords(DisplayStyle{.showTotal = true, .attributes = AttributeColumns::kYesNo});
  platform::ConsoleWriteLine("  " + std::string(63, '-'));
}

// Takes the station lock for one change of the register, waiting for a run
// that holds it; the lock goes with the returned descriptor. Not nested: a
// second lock in the same process would wait for the first.
platform::UniqueFd LockStation() {
  platform::UniqueFd held;
  const StationLockWait untilFree = StationLockWait::UntilFree([] {
    platform::ConsoleFlush();
    platform::ErrorLine("QORMEDIT: waiting for the KRV-Server run to end...");
  });
  if (const int err = HoldStationLock(kStationLockName, untilFree, held)) platform::Fail(err);
  return held;
}

// Under the station lock (the caller's).
void WriteCurrentUser(const Editor& editor, const std::string& callsign) {
  WriteUser(callsign, editor.user, kSettings);
}

void AddUser(Editor& editor, const std::string& callsign) {
  const platform::UniqueFd lock = LockStation();
  editor.user = ReadUser(callsign, kSettings);
  WriteCurrentUser(editor, callsign);
}

// Drops every record whose callsign equals the whole `callsign`. The new
// register is written to USER_TMP.SV, synced, and renamed over USER.SV in
// one step, so USER.SV is never missing, not even for a moment.
void DeleteUser(Editor& editor, const std::string& callsign) {
  const platform::UniqueFd lock = LockStation();
  editor.user = ReadUser(callsign, kSettings);
  if (editor.user.firstDate == kMarker) {
    platform::ConsoleWriteLine("callsign is no server user !");
    EndByChoice(1);
  }
  platform::RecordFile source;
  if (const int err = source.Open(kRegisterName)) platform::Fail(err);
  platform::RecordFile copy;
  if (const int err = copy.Create(kTempName)) platform::Fail(err);
  // The new register keeps the old one's permissions (a group the server
  // runs in may be the one that may write it).
  if (const int err = platform::CopyPermissions(kRegisterName, kTempName)) platform::Fail(err);
  std::string pending;
  std::uint64_t written = 0;
  const auto write_pending = [&] {
    copy.WriteAt(written, pending);
    written += pending.size();
    pending.clear();
  };
  // The scan fails once it reaches bytes that make no whole record; the
  // records copied up to there are in USER_TMP.SV before that ends the run.
  const std::int32_t last = static_cast<std::int32_t>(source.Length() / kRecordSize) - 1;
  ForEachRawRecord(source, [&](std::int32_t number, std::string_view bytes) {
    if (RecordCallsign(bytes) != callsign) pending.append(bytes);  // kept byte for byte
    if (pending.size() >= kCopyBlock || number == last) write_pending();
    return true;
  });
  write_pending();
  copy.Sync();
  copy.Close();
  source.Close();
  if (const int err = platform::RenameFile(kTempName, kRegisterName)) platform::Fail(err);
}

void ShowUser(Editor& editor, const std::string& callsign) {
  editor.user = ReadUser(callsign, kSettings);
  platform::ConsoleWriteLine("  Callsign___First____Last___Mail_Server_Invoice_Exclusive");
  platform::ConsoleWriteLine(
      DisplayLine(callsign, editor.user,
                  DisplayStyle{.showTotal = false, .attributes = AttributeColumns::kYesNo}));
}

struct SubCommand {
  char letter = ' ';  // as typed; a blank for an empty line or a refused number
  Int16 number = 0;   // for V and F
};

SubCommand ReadSubCommand(Editor& editor) {
  const std::string line = ReadInputLine(editor, kSubCommandPrompt);
  std::string word, number, ignored;
  SplitThree(line, word, number, ignored);
  SubCommand sub;
  if (word.empty()) return sub;
  const char c = word[0];
  if (UpperChar(c) == 'V' || UpperChar(c) == 'F') {
    if (number.empty() || !TextToInt(number, sub.number)) {
      platform::ConsoleWriteLine("Error : Nothing number (How to use : 'V number' or 'F number')");
      return SubCommand{};
    }
  }
  sub.letter = c;
  return sub;
}

void PrintSubCommandHelp() {
  platform::ConsoleWriteLine("    D        : Delete this user");
  platform::ConsoleWriteLine("    V number : Vacation server times");
  platform::ConsoleWriteLine("    F number : File server times");
  platform::ConsoleWriteLine("    I        : Invoice available (turn on)");
  platform::ConsoleWriteLine("    X        : eXclude this user (turn on)");
  platform::ConsoleWriteLine("    H        : display this Help");
}

// Edit mode: every change is written at once; leaving writes once more.
void EditUser(Editor& editor, const std::string& callsign) {
  if (callsign.empty()) {
    platform::ConsoleWriteLine("  Nothing callsign...(How to use: E callsign).");
    return;
  }
  for (bool leave = false; !leave;) {
    ShowUser(editor, callsign);
    const SubCommand sub = ReadSubCommand(editor);
    const char action = UpperChar(sub.letter);
    // A change applies to the entry as it is under the lock, not as it was
    // shown: a run that served the user meanwhile keeps what it wrote.
    platform::UniqueFd lock;
    if (action != 'D' && action != 'H') {
      lock = LockStation();
      editor.user = ReadUser(callsign, kSettings);
    }
    switch (action) {
      case 'D':
        DeleteUser(editor, callsign);
        leave = true;
        break;
      case 'V':
        editor.user.vacationCount = sub.number;
        break;
      case 'F':
        editor.user.fileServerCount = sub.number;
        break;
      case 'I':
        editor.user.invoiceOn = !editor.user.invoiceOn;
        break;
      case 'X':
        editor.user.excludedUser = !editor.user.excludedUser;
        break;
      case 'H':
        PrintSubCommandHelp();
        break;
      default:
        leave = true;
        break;
    }
    if (action != 'D' && action != 'H') WriteCurrentUser(editor, callsign);
  }
  platform::ConsoleWriteLine("");
}

void PrintHelp() {
  platform::ConsoleWriteLine("  L          : List all user");
  platform::ConsoleWriteLine("  A callsign : Add user");
  platform::ConsoleWriteLine("  E callsign : Edit user");
  platform::ConsoleWriteLine("  D callsign : Delete user");
  platform::ConsoleWriteLine("  H          : display this Help");
  platform::ConsoleWriteLine("  Q          : Quit");
}

}  // namespace

// "--help" and "--version" are answered before the editor starts: the
// editor itself takes no arguments and reads its commands from standard input.
void AnswerInfoRequest(int argc, char** argv) {
  platform::ProgramInfo info;
  info.help =
      "Usage: qormedit < commands\n"
      "       qormedit --help | --version\n"
      "Edits the user register USER.SV of KRV-Server in the current directory,\n"
      "reading one command per line from standard input:\n"
      "  L            list the register\n"
      "  A CALLSIGN   add a user\n"
      "  E CALLSIGN   edit a user\n"
      "  D CALLSIGN   delete a user\n"
      "  H            show the commands\n"
      "  Q            quit (also the end of the input)\n"
      "The manual: man qormedit.\n";
  info.version = VersionText("qormedit");
  platform::AnswerInfoRequest(std::vector<std::string>(argv + 1, argv + argc), info);
}

int main(int argc, char** argv) {
  platform::StartProgram();
  AnswerInfoRequest(argc, argv);
  platform::InstallExitHandler(ReportFatalError);
  platform::ConsoleWriteLine("KRV-Server Administration command QORMEDIT v0.01");
  platform::ConsoleWriteLine("Copyright (C) 2026 The KRV-Server developers.");
  Editor editor;
  bool quit = false;
  // The end of the input acts as Q, also when edit mode met it first.
  while (!quit && !editor.inputEnded) {
    const std::string line = ReadInputLine(editor, kCommandPrompt);
    if (editor.inputEnded) break;
    std::string word, argument, ignored;
    SplitThree(line, word, argument, ignored);
    const char letter = word.empty() ? ' ' : word[0];
    argument = UpperCase(argument);
    switch (UpperChar(letter)) {
      case 'L':
        ListRegister();
        break;
      case 'A':
        AddUser(editor, argument);
        break;
      case 'E':
        EditUser(editor, argument);
        break;
      case 'D':
        DeleteUser(editor, argument);
        break;
      case 'H':
        PrintHelp();
        break;
      case 'Q':
        quit = true;
        break;
      case ' ':
        platform::ConsoleWriteLine(" Use 'Q' command to quit.");
        break;
      default:
        platform::ConsoleWriteLine(std::string("Command '") + letter + "' was not understood...");
        break;
    }
  }
  platform::ConsoleWriteLine("KRV-Server Administration program was done...");
  EndByChoice(0);
}
