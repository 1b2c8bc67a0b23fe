// The station check (see station_check.h). Every test here reads; the
// check never calls anything that writes, deletes, renames or locks.
#include "server/station_check.h"

#include <algorithm>
#include <optional>

#include "otp/station_codes.h"
#include "otp/users_file.h"
#include "platform/console.h"
#include "platform/dir_search.h"
#include "platform/file_info.h"
#include "platform/paths.h"
#include "register/record_layout.h"
#include "server/config.h"
#include "server/run_context.h"
#include "support/file_exists.h"
#include "support/fixed_names.h"
#include "support/text.h"

namespace {

constexpr const char* kBatchFile = "PROCESS.BAT";
constexpr std::size_t kReplyTextBound = 79;

// A value in double quotes, control bytes shown as \xNN so that a value can
// never move the cursor or end a line of the report.
std::string Quoted(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

bool EndsInSeparator(const std::string& dir) {
  return !dir.empty() && (dir.back() == '/' || dir.back() == '\\');
}

std::size_t WordCount(const std::string& text) {
  std::size_t words = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    words += text[i] != ' ' && (i == 0 || text[i - 1] == ' ');
  return words;
}

bool HasBlank(const std::string& text) {
  return text.find(' ') != std::string::npos;
}

// A letter, then a word with a path separator: «A files\text\ Text».
bool LooksLikeDirectoryLine(const std::string& line) {
  std::string first, second, third;
  SplitThree(line, first, second, third);
  const bool letter = first.size() == 1 && ((first[0] >= 'A' && first[0] <= 'Z') ||
                                            (first[0] >= 'a' && first[0] <= 'z'));
  return letter && second.find_first_of("/\\") != std::string::npos;
}

// The folder a host path lies in ("" for the current one), with its "/".
std::string FolderOf(const std::string& path) {
  const std::string host = platform::HostPath(path);
  const std::size_t slash = host.rfind('/');
  return slash == std::string::npos ? std::string() : host.substr(0, slash + 1);
}

std::string Plural(std::size_t count, const std::string& word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// One-time passwords: whether KRV.OTP turns them on and for whom, what
// makes it refuse every U and "!", the clear password they leave unused,
// and any folder that would mail the secrets out.
std::vector<Finding> OneTimePasswordFindings(const RunContext& ctx) {
  std::vector<Finding> findings;
  const auto add = [&](Severity severity, const std::string& text) {
    findings.push_back({severity, otp::kStationOtpName, 0, text});
  };
  const otp::StationCodes codes = otp::ReadStationCodes();
  if (!codes.present) {
    add(Severity::kNote, "none: one-time passwords are off, U and ! take KRV.SV's password");
    return findings;
  }
  if (!codes.refusal.empty()) {
    add(Severity::kError, codes.refusal + ": every U and ! is refused with reply text 7");
  }
  std::string usable;
  for (const otp::StationUser& user : codes.users) {
    const std::string call = otp::Printable(user.callsign);
    if (!user.fault.empty()) {
      add(Severity::kWarning,
          "the line of " + call + " " + user.fault + ": its U and ! are refused");
    } else {
      usable += (usable.empty() ? "" : ", ") + call + " (next counter " +
                std::to_string(user.nextCounter) + ")";
    }
  }
  if (usable.empty()) {
    add(Severity::kWarning, "no callsign has a usable line: every U and ! is refused");
  } else if (codes.refusal.empty()) {
    add(Severity::kNote,
        "one-time passwords on: U and ! take a code, never KRV.SV's password, from " + usable);
  }
  if (!ctx.adminPassword.empty()) {
    add(Severity::kWarning,
        "KRV.SV still holds a clear password, never accepted while KRV.OTP exists: remove that "
        "last line, so that it cannot work again should KRV.OTP go");
  }
  std::vector<std::string> folders;
  for (const DirectoryEntry& entry : ctx.directoryList)
    if (!entry.path.empty()) folders.push_back(entry.path.str());
  // An empty hold directory is the station directory itself, where KRV.OTP
  // belongs; S never mails a file of that name.
  if (!ctx.holdDir.empty()) folders.push_back(ctx.holdDir.str());
  for (const std::string& folder : folders) {
    if (platform::Inspect(folder + otp::kStationOtpName).kind != platform::EntryKind::kMissing) {
      add(Severity::kError, Quoted(folder) +
                                " holds KRV.OTP: a file area or the hold directory could mail "
                                "its secrets out; keep it in the station directory only");
    }
  }
  return findings;
}

class Checker {
 public:
  std::vector<Finding> Run();

 private:
  void Add(Severity severity, const std::string& file, int line, const std::string& text) {
    findings_.push_back({severity, file, line, text});
  }
  void Note(int line, const std::string& text) { Add(Severity::kNote, kConfigName, line, text); }
  void Config(Severity severity, int line, const std::string& text) {
    Add(severity, kConfigName, line, text);
  }

  bool ReadConfig();
  void CheckFolder(int line, const std::string& what, const std::string& value, bool mustWrite,
                   Severity severity, const std::string& wouldBe, const std::string& sample,
                   const std::string& tail);
  void CheckInputFile(int line, const std::string& what, const std::string& path);
  void CheckValues();
  void CheckAreas();
  void CheckDirectories();
  void CheckReplyTexts();
  void CheckPassword();
  void CheckStationFiles();
  void CheckSpoolAndOutput();

  RunContext ctx_;
  ConfigSource source_;
  ConfigLines lines_;
  bool spoolUsed_ = false;
  std::vector<Finding> findings_;
};

bool Checker::ReadConfig() {
  const platform::EntryInfo info = platform::Inspect(kConfigName);
  if (info.kind == platform::EntryKind::kMissing) {
    Add(Severity::kError, kConfigName, 0,
        "missing in the current directory: a run ends with \"No file : KRV.SV...\" (exit code 1)");
    return false;
  }
  if (info.kind != platform::EntryKind::kFile) {
    Add(Severity::kError, kConfigName, 0, "is not a file: a run ends with exit code 1");
    return false;
  }
  if (!FileExists(kConfigName)) {
    // The run asks for a file it can read and write, read-only counting as
    // missing; reading it is still possible here.
    Add(Severity::kError, kConfigName, 0,
        "is read-only or cannot be opened for writing: a run counts it as missing "
        "(\"No file : KRV.SV...\", exit code 1)");
  }
  if (source_.file.Open(kConfigName) != 0) {
    Add(Severity::kError, kConfigName, 0, "cannot be read");
    return false;
  }
  if (const std::optional<ConfigFault> fault = ParseConfiguration(ctx_, source_, lines_)) {
    const std::string read = fault->line == 0 ? "the file ends before this value"
                                              : Quoted(fault->text) + " is not valid here";
    Config(Severity::kError, fault->line,
           read + ": a run ends with \"" + fault->message + "\" (exit code " +
               std::to_string(fault->code) + "); nothing after this line is checked");
    return false;
  }
  return true;
}

// A configured directory is a prefix: names are appended to it directly.
void Checker::CheckFolder(int line, const std::string& what, const std::string& value,
                          bool mustWrite, Severity severity, const std::string& wouldBe,
                          const std::string& sample, const std::string& tail) {
  if (value.empty()) {
    Note(line, what + ": empty, the current directory");
    return;
  }
  Note(line, what + ": " + Quoted(value));
  if (!EndsInSeparator(value)) {
    Config(severity, line,
           what + " " + Quoted(value) + " does not end in \"/\" or \"\\\": " + wouldBe + " as " +
               Quoted(value + sample) + " in " +
               (FolderOf(value).empty() ? "the station folder" : Quoted(FolderOf(value))) + tail);
  }
  const platform::EntryInfo info = platform::Inspect(value);
  if (info.kind == platform::EntryKind::kMissing) {
    Config(severity, line, what + " " + Quoted(value) + " does not exist");
  } else if (info.kind != platform::EntryKind::kDirectory) {
    Config(severity, line, what + " " + Quoted(value) + " is not a directory");
  } else if (!platform::MayRead(value)) {
    Config(severity, line, what + " " + Quoted(value) + " cannot be read by this user");
  } else if (mustWrite && !platform::MayWrite(value)) {
    Config(severity, line, what + " " + Quoted(value) + " is not writable by this user");
  }
}

void Checker::CheckInputFile(int line, const std::string& what, const std::string& path) {
  if (path.empty()) {
    Config(Severity::kError, line, what + " is missing: the file ends before it");
    return;
  }
  const platform::EntryInfo info = platform::Inspect(path);
  std::string state = "not there now (a run says \"No file\" and goes on)";
  if (FileExists(path)) {
    state = "present, " + Plural(info.size, "byte") + ": the next run answers it";
  }
  Note(line, what + ": " + Quoted(path) + ", " + state);
  if (info.kind != platform::EntryKind::kMissing && !FileExists(path)) {
    Config(Severity::kWarning, line,
           what + " " + Quoted(path) +
               " is read-only or not a file: a run counts it as missing and never answers it");
  }
  const std::string folder = FolderOf(path);
  const std::string shown = folder.empty() ? "the current directory" : Quoted(folder);
  const platform::EntryInfo where = platform::Inspect(folder.empty() ? "." : folder);
  if (where.kind == platform::EntryKind::kMissing) {
    Config(Severity::kWarning, line,
           "the folder of the " + what + ", " + shown + ", does not exist: no mail can arrive");
  } else if (where.kind != platform::EntryKind::kDirectory) {
    Config(Severity::kWarning, line,
           "the folder of the " + what + ", " + shown + ", is not a directory: no mail can arrive");
  } else if (!platform::MayWrite(folder.empty() ? "." : folder)) {
    Config(Severity::kError, line,
           "the folder of the " + what + ", " + shown +
               ", is not writable by this user: a run ends when it deletes the answered file");
  }
}

void Checker::CheckValues() {
  CheckInputFile(lines_.vacationInputFile, "vacation input file", ctx_.vacationInputFile);
  CheckInputFile(lines_.fileServerInputFile, "File server input file", ctx_.fileServerInputFile);
  if (!ctx_.vacationInputFile.empty() && ctx_.vacationInputFile == ctx_.fileServerInputFile) {
    Config(Severity::kWarning, lines_.fileServerInputFile,
           "both input files are the same: the vacation run deletes it, the File server never "
           "sees it");
  }
  spoolUsed_ = !ctx_.directoryList.empty() || !ctx_.adminPassword.empty();
  CheckFolder(lines_.spoolDir, "spool directory", ctx_.spoolDir, true,
              spoolUsed_ ? Severity::kError : Severity::kWarning,
              "PROCESS.BAT's files would be looked for", "NAME", ", not in the directory");
  CheckFolder(lines_.outputDir, "output directory", ctx_.outputDir, true, Severity::kError,
              "replies would be written", "server.NNN", ", where the BBS never looks");

  const int vac = lines_.maxVacationMessages;
  Note(vac, "max vacation messages: " + std::to_string(ctx_.maxVacationMessages) +
                (ctx_.maxVacationMessages <= 0 ? " (no vacation replies are made)" : ""));
  if (ctx_.maxVacationMessages < 0)
    Config(Severity::kWarning, vac, "max vacation messages is negative: no vacation replies");
  const int err = lines_.maxErrors;
  Note(err, "server max errors: " + std::to_string(ctx_.maxErrors));
  if (ctx_.maxErrors == 0) {
    Config(Severity::kError, err,
           "server max errors is 0: the limit is reached before the first command, so no "
           "command is ever carried out");
  } else if (ctx_.maxErrors < 0) {
    Config(Severity::kWarning, err, "server max errors is negative: the limit is never reached");
  }
  const auto yesNo = [](bool value) { return value ? std::string("YES") : std::string("NO"); };
  Note(lines_.defaultInvoice, "invoice for new users: " + yesNo(ctx_.defaultInvoice));
  Note(lines_.holdFiles, "hold files: " + yesNo(ctx_.holdFiles));
  CheckFolder(lines_.holdDir, "hold directory", ctx_.holdDir, ctx_.holdFiles,
              ctx_.holdFiles ? Severity::kError : Severity::kWarning, "held files would be kept",
              "CALL.NNN", ", not in the directory");
  Note(lines_.logEnabled, "log LOG.SV: " + yesNo(ctx_.logEnabled));
}

void Checker::CheckAreas() {
  // areaList holds the areas in reverse file order.
  const std::size_t count = ctx_.areaList.size();
  if (count == 0 && lines_.areaListEnd != 0) {
    Note(lines_.areaListEnd, "area list: empty, every sender may use W, F, D and P");
  }
  const bool ranToEnd = lines_.areaListEnd == 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string area = ctx_.areaList[count - 1 - i].area;
    const int line = lines_.areas[i];
    // When the list ran to the end, its last line may be the password.
    if (ranToEnd && i + 1 == count) {
      Note(line, "area: (the last line of the file, not shown: it may be the password)");
      continue;
    }
    Note(line, "area: " + Quoted(area));
    if (LooksLikeDirectoryLine(area)) {
      const std::string ended = lines_.areaListEnd != 0 ? "the \"*** EOF\" of line " +
                                                              std::to_string(lines_.areaListEnd) +
                                                              " ended the area list"
                                                        : "the areas ran to the end of the file";
      Config(Severity::kError, line,
             "area " + Quoted(area) + " looks like a directory line: " + ended +
                 "; is the \"*** EOF\" after the areas missing?");
    }
  }
  if (ranToEnd && count > 0) {
    Config(Severity::kError, lines_.areas.front(),
           "the area list begun here has no \"*** EOF\": it ran to the end of the file, so the "
           "directories, reply texts and password were read as areas");
  }
}

void Checker::CheckDirectories() {
  const bool ranToEnd = lines_.directoryListEnd == 0;
  const std::size_t count = ctx_.directoryList.size();
  if (count == 0 && !ranToEnd) {
    Note(lines_.directoryListEnd, "directory list: empty, D and P find no directory");
  }
  std::string letters;
  for (std::size_t i = 0; i < count; ++i) {
    const DirectoryEntry& entry = ctx_.directoryList[i];
    const int line = lines_.directories[i];
    if (ranToEnd && i + 1 == count) {
      Note(line, "directory: (the last line of the file, not shown: it may be the password)");
      continue;
    }
    const std::string path = entry.path;
    const std::string& raw = lines_.directoryLines[i];
    // Prose (more than three words, such as a reply text), or any line of a
    // list that ran to the end, is more likely a misplaced line than a
    // directory: one finding says so instead of a finding per word.
    if (!LooksLikeDirectoryLine(raw) && (ranToEnd || WordCount(raw) > 3)) {
      const bool exists = platform::Inspect(path).kind == platform::EntryKind::kDirectory;
      Config(Severity::kError, line,
             "directory line " + Quoted(raw) + " does not look like one (a letter, a path " +
                 "ending in \"/\", a description)" +
                 (exists ? "" : " and its path " + Quoted(path) + " does not exist") +
                 ": is the \"*** EOF\" after the directories missing?");
      continue;
    }
    const std::string name = "directory " + std::string(1, entry.letter) + " " + Quoted(path);
    Note(line, name + " (" + entry.description.str() + ")");
    if (entry.letter == ' ') {
      Config(Severity::kWarning, line, "directory line of blanks: no command can pick it");
      continue;
    }
    if (letters.find(entry.letter) != std::string::npos) {
      Config(Severity::kWarning, line,
             "letter " + std::string(1, entry.letter) +
                 " is used by an earlier directory: commands never reach this one");
    }
    letters += entry.letter;
    if (path.empty()) {
      Config(Severity::kWarning, line, name + " has no path: W, F and D list nothing");
      continue;
    }
    if (!EndsInSeparator(path)) {
      Config(Severity::kError, line,
             name +
                 " does not end in \"/\" or \"\\\": file names would be appended to it directly (" +
                 Quoted(path + "NAME") + ")");
    }
    const platform::EntryInfo info = platform::Inspect(path);
    if (info.kind == platform::EntryKind::kMissing) {
      Config(Severity::kError, line, name + " does not exist");
    } else if (info.kind != platform::EntryKind::kDirectory) {
      Config(Severity::kError, line, name + " is not a directory");
    } else if (!platform::MayRead(path)) {
      Config(Severity::kError, line, name + " cannot be read by this user");
    }
  }
  if (ranToEnd && count > 0) {
    Config(Severity::kError, lines_.directories.front(),
           "the directory list begun here has no \"*** EOF\": it ran to the end of the file, so "
           "the reply texts and the password were read as directory lines");
  }
}

void Checker::CheckReplyTexts() {
  int firstMissing = -1;
  bool sentences = false;
  for (int i = 0; i + 1 < kReplyTextCount; ++i) sentences |= HasBlank(lines_.replyLines[i]);
  for (int i = 0; i < kReplyTextCount; ++i) {
    const int line = lines_.replyTexts[i];
    const std::string& raw = lines_.replyLines[i];
    if (line == 0) {
      if (firstMissing < 0) firstMissing = i;
      continue;
    }
    // One word after sentences, with no password after it: likely the
    // password, moved up by a missing reply text.
    const bool lastMayBePassword =
        i == kReplyTextCount - 1 && lines_.adminPassword == 0 && !HasBlank(raw) && sentences;
    if (lastMayBePassword) {
      Note(line, "reply text 10: one word (not shown)");
      Config(Severity::kWarning, line,
             "reply text 10 is one word and no password line follows: if it is the password, "
             "a reply text above is missing and the password was read as reply text 10");
      continue;
    }
    Note(line, "reply text " + std::to_string(i) + ": " + Quoted(ctx_.replyTexts[i].str()));
    if (raw == "*** EOF") {
      Config(Severity::kError, line,
             "reply text " + std::to_string(i) +
                 " is \"*** EOF\": a list has one \"*** EOF\" too many before it");
    } else if (LooksLikeDirectoryLine(raw)) {
      Config(Severity::kWarning, line,
             "reply text " + std::to_string(i) +
                 " looks like a directory line: has the directory list ended too early?");
    }
    if (raw.size() > kReplyTextBound) {
      Config(Severity::kWarning, line,
             "reply text " + std::to_string(i) + " has " + std::to_string(raw.size()) +
                 " characters: a run uses only its first 79");
    }
  }
  if (firstMissing >= 0) {
    const std::string which = firstMissing == kReplyTextCount - 1
                                  ? "reply text 10 is"
                                  : "reply texts " + std::to_string(firstMissing) + " to 10 are";
    Config(Severity::kError, 0,
           which +
               " missing (the file ends before them): the invoice would carry empty result "
               "lines");
  }
}

void Checker::CheckPassword() {
  const std::string& password = ctx_.adminPassword;
  if (password.empty()) {
    Note(0, "password: unset, U and ! are refused");
  } else {
    // Never shown, not even its length.
    const bool unusable =
        HasBlank(password) || CharInText(password, '-') || CharInText(password, ':');
    Note(lines_.adminPassword, unusable
                                   ? "password: set (not shown)"
                                   : "password: set (not shown), U and ! are accepted with it");
    if (unusable) {
      Config(Severity::kWarning, lines_.adminPassword,
             "the password holds a blank, \"-\" or \":\": no command line can give it, so U and "
             "! are always refused");
    }
  }
  // Lines after the password are never read: a list or the reply texts
  // probably have one line too many.
  if (!NextValueLine(source_).empty()) {
    Config(Severity::kWarning, source_.lineNumber,
           "this value line and any after it come after the password and are never read");
  }
}

void Checker::CheckStationFiles() {
  if (!platform::MayWrite(".")) {
    Add(Severity::kError, ".", 0,
        "the station directory is not writable by this user: a run cannot write USER.SV, "
        "LOG.SV or the stop marker");
  }
  for (const char* name : kTemplateNames) {
    const platform::EntryInfo info = platform::Inspect(name);
    if (info.kind == platform::EntryKind::kMissing) {
      Add(Severity::kError, name, 0,
          "template missing: a run ends (ENOENT) when it makes a reply from it");
    } else if (info.kind != platform::EntryKind::kFile || !platform::MayRead(name)) {
      Add(Severity::kError, name, 0, "template is not a readable file: a run ends when it uses it");
    }
  }
  if (!ctx_.directoryList.empty()) {
    const platform::EntryInfo info = platform::Inspect(kBatchFile);
    if (info.kind != platform::EntryKind::kFile || !platform::MayRead(kBatchFile)) {
      Add(Severity::kError, kBatchFile, 0,
          "missing or not readable, but directories are configured: D and P would mail "
          "nothing");
    }
  }
  const std::optional<std::string> comspec = platform::EnvironmentValue("COMSPEC");
  const bool needed = !ctx_.directoryList.empty() || !ctx_.adminPassword.empty();
  if (!comspec || comspec->empty()) {
    if (needed)
      Add(Severity::kError, "COMSPEC", 0,
          "unset: D and P end the run with exit code 3, and ! cannot run; set COMSPEC=/bin/sh "
          "in the batch job");
  } else if (!platform::MayExecute(*comspec)) {
    Add(needed ? Severity::kError : Severity::kWarning, "COMSPEC", 0,
        Quoted(*comspec) +
            " is not an executable file: D and P would end the run with exit "
            "code 3");
  } else {
    Add(Severity::kNote, "COMSPEC", 0, Quoted(*comspec));
  }

  const platform::EntryInfo user = platform::Inspect(kRegisterName);
  if (user.kind == platform::EntryKind::kMissing) {
    Add(Severity::kNote, kRegisterName, 0, "none yet: the first run that serves a user makes it");
  } else if (user.kind != platform::EntryKind::kFile) {
    Add(Severity::kError, kRegisterName, 0,
        "is not a file: a run ends when it writes the register");
  } else {
    Add(Severity::kNote, kRegisterName, 0,
        Plural(user.size / kRecordSize, "user") + " in " + Plural(user.size, "byte"));
    if (user.size % kRecordSize != 0) {
      Add(Severity::kError, kRegisterName, 0,
          Plural(user.size, "byte") +
              " is not a whole number of 26-byte records: a run ends (EIO) when it reads the "
              "register");
    }
    if (user.readOnly || !FileExists(kRegisterName)) {
      Add(Severity::kError, kRegisterName, 0,
          "is read-only: a run counts it as missing and ends (EACCES) when it writes it");
    }
  }
  if (ctx_.logEnabled) {
    const platform::EntryInfo log = platform::Inspect(kLogName);
    if (log.kind != platform::EntryKind::kMissing && !FileExists(kLogName)) {
      Add(Severity::kError, kLogName, 0,
          "is read-only or not a file: a run with the log on ends when it opens it");
    }
  }
  if (FileExists(kStopMarker)) {
    Add(Severity::kError, "STOP.SV", 0,
        "the stop marker is present: a run refuses to start (exit code 1); the cause is the "
        "first \"Cause:\" line of LOG.SV after its last start line (SYSOP.000 may hold a "
        "later refused run's), then follow the stop-marker routine and delete STOP.SV");
  }
}

void Checker::CheckSpoolAndOutput() {
  const std::vector<platform::FoundFile> left = platform::FindFiles(ctx_.spoolDir + "*.*");
  if (!left.empty()) {
    std::string names;
    for (std::size_t i = 0; i < left.size() && i < 3; ++i)
      names += (i ? ", " : "") + Quoted(left[i].name);
    if (left.size() > 3) names += ", ...";
    Config(Severity::kWarning, lines_.spoolDir,
           Plural(left.size(), "file") + " left in the spool (" + names +
               "): the next D, P or ! deletes them before it mails anything");
  }
  // A pending reply is the reply's name with a "." before its file name.
  const std::string sample = platform::HostPath(ctx_.outputDir.str() + "server.");
  const std::size_t slash = sample.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : sample.substr(0, slash + 1);
  const std::string prefix = "." + sample.substr(slash == std::string::npos ? 0 : slash + 1);
  const std::vector<std::string> pending = platform::NamesStartingWith(folder, prefix);
  if (!pending.empty()) {
    Config(Severity::kWarning, lines_.outputDir,
           Plural(pending.size(), "pending reply") + " (" + Quoted(pending.front()) +
               (pending.size() > 1 ? ", ..." : "") +
               ") left by a run that ended abnormally: never imported, the next run removes "
               "them");
  }
}

std::vector<Finding> Checker::Run() {
  ctx_.consoleEnabled = false;
  if (ReadConfig()) {
    CheckValues();
    CheckAreas();
    CheckDirectories();
    CheckReplyTexts();
    CheckPassword();
    CheckSpoolAndOutput();
  }
  CheckStationFiles();
  for (Finding& finding : OneTimePasswordFindings(ctx_)) findings_.push_back(std::move(finding));
  return findings_;
}

}  // namespace

std::vector<Finding> CheckStation() {
  return Checker().Run();
}

int CheckExitCode(const std::vector<Finding>& findings) {
  int code = 0;
  for (const Finding& f : findings) {
    if (f.severity == Severity::kError) return 2;
    if (f.severity == Severity::kWarning) code = 1;
  }
  return code;
}

std::string FindingLine(const Finding& finding) {
  std::string line = finding.file;
  if (finding.line > 0) line += ":" + std::to_string(finding.line);
  line += ": ";
  if (finding.severity == Severity::kError) line += "error: ";
  if (finding.severity == Severity::kWarning) line += "warning: ";
  return line + finding.text;
}

std::string SummaryLine(const std::vector<Finding>& findings) {
  std::size_t errors = 0;
  std::size_t warnings = 0;
  for (const Finding& f : findings) {
    errors += f.severity == Severity::kError;
    warnings += f.severity == Severity::kWarning;
  }
  if (errors > 0)
    return "Not ready: " + Plural(errors, "error") + ", " + Plural(warnings, "warning") +
           ": a run would fail or answer wrongly.";
  if (warnings > 0)
    return "Ready, with " + Plural(warnings, "warning") + ": a run works, but read them.";
  return "Ready: no errors, no warnings.";
}

int RunStationCheck() {
  platform::ConsoleWriteLine("Checking the station in the current directory (nothing is changed).");
  const std::vector<Finding> findings = CheckStation();
  for (const Finding& f : findings) platform::ConsoleWriteLine(FindingLine(f));
  platform::ConsoleWriteLine(SummaryLine(findings));
  platform::ConsoleFlush();
  return CheckExitCode(findings);
}
