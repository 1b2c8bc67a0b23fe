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
// the errno of a failed file or console operation (see editor_end.h).
#include <cerrno>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "admin/editor_end.h"
#include "journal/journal.h"
#include "platform/console.h"
#include "platform/lock_file.h"
#include "platform/program_start.h"
#include "register/register.h"
#include "register/register_display.h"
#include "support/file_exists.h"
#include "support/fixed_names.h"
#include "support/info_request.h"
#include "support/station_lock.h"
#include "support/station_owner.h"
#include "support/text.h"

namespace krv {

namespace {

constexpr const char* kMarker = " First";
const RegisterSettings kSettings{kMarker, true};
// Kept records are written to USER_TMP.SV in blocks of about this size.
constexpr std::size_t kCopyBlock = 64 * 1024;

constexpr const char* kCommandPrompt = "Command(List,Add,Edit,Delete,Help,Quit): ";
constexpr const char* kSubCommandPrompt =
    "  SubCommand(Delete,Vacation_server,File_server,Invoice,eXclude,Help): ";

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
  EndOnFailure(HoldStationLock(kStationLockName, untilFree, held), "cannot lock the station",
               kStationLockName);
  // A server run that ended early may have left register records in its
  // journal still to be written: they are written now, and the journal no
  // longer holds them, so that no later restart writes them over this change.
  Journal journal;
  // Without the configuration: only USER.SV, LOG.SV and reply and held
  // names below this folder that no link leads to; anything else refuses
  // the replay, and nothing is changed.
  const int opened = journal.Open(StationNames());
  EndOnFailure(opened, journal.refusal().empty() ? "cannot open the journal" : journal.refusal(),
               kJournalName);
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
  EndOnFailure(source.Open(kRegisterName), "cannot open the user register", kRegisterName);
  platform::RecordFile copy;
  EndOnFailure(copy.Create(kRegisterTempName), "cannot create the new register", kRegisterTempName);
  // The new register keeps the old one's permissions (a group the server
  // runs in may be the one that may write it).
  EndOnFailure(platform::CopyPermissions(kRegisterName, kRegisterTempName),
               "cannot give the new register the permissions of the old", kRegisterTempName);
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
  // On failure the new register is left under its temporary name.
  EndOnFailure(platform::RenameFile(kRegisterTempName, kRegisterName),
               "cannot rename the new register into place", kRegisterTempName);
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

void PrintLines(std::initializer_list<const char*> lines) {
  for (const char* line : lines) platform::ConsoleWriteLine(line);
}

void PrintSubCommandHelp() {
  PrintLines({
      "    D        : Delete this user",
      "    V number : Vacation server times",
      "    F number : File server times",
      "    I        : Invoice available (turn on)",
      "    X        : eXclude this user (turn on)",
      "    H        : display this Help",
  });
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
  PrintLines({
      "  L          : List all user",
      "  A callsign : Add user",
      "  E callsign : Edit user",
      "  D callsign : Delete user",
      "  H          : display this Help",
      "  Q          : Quit",
  });
}

}  // namespace

// "--help" and "--version" are answered before the editor starts: the
// editor itself takes no arguments and reads its commands from standard input.
void AnswerHelpOrVersion(int argc, char** argv) {
  AnswerInfoRequest(std::vector<std::string>(argv + 1, argv + argc), "qormedit",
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
                    "The manual: man qormedit.\n");
}

int Main(int argc, char** argv) {
  platform::StartProgram();
  AnswerHelpOrVersion(argc, argv);
  RunAsStationOwner("qormedit", ".", argv[0], std::vector<std::string>(argv + 1, argv + argc));
  InstallEditorExitHandler();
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

}  // namespace krv

int main(int argc, char** argv) {
  return krv::Main(argc, argv);
}
