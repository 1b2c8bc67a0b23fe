// The station check (see station_check.h). Every test here reads; the
// check never calls anything that writes, deletes, renames or locks.
#include "server/station_check.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "ledger/ledger_day.h"
#include "ledger/ledger_file.h"
#include "ledger/ledger_table.h"
#include "otp/station_codes.h"
#include "otp/users_file.h"
#include "platform/console.h"
#include "platform/dir_search.h"
#include "platform/file_info.h"
#include "platform/lock_file.h"
#include "platform/paths.h"
#include "platform/run_end.h"
#include "register/record_layout.h"
#include "server/config.h"
#include "server/limits.h"
#include "server/server_config.h"
#include "server/spool_rules.h"
#include "support/config_values.h"
#include "support/file_exists.h"
#include "support/fixed_names.h"
#include "support/station_lock.h"
#include "support/text.h"

namespace krv {

namespace {

constexpr std::size_t kReplyTextBound = ReplyText::kBound;
// Index of the reply text that is taken as the last one. CheckReplyTexts names missing texts up to
// it, and looks in it for a password that moved up by one line.
constexpr int kLastReplyText = static_cast<int>(Outcome::kInvoiceSwitchedOff);

// «reply text 7»: the reply texts are known by their place in KRV.SV.
std::string ReplyTextName(int index) {
  return "reply text " + std::to_string(index);
}

// A value in double quotes, control bytes shown as \xNN so that a value can
// never move the cursor or end a line of the report.
std::string Quoted(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, a byte such as 0xE4 would be negative and count as below 32; as
    // unsigned it passes unchanged. A tab, byte 9, becomes \x09, since 9 >> 4 is 0 and 9 & 15 is
    // 9.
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

// A word begins at a non-blank that is first or follows a blank, so a run of blanks counts once:
// "A  files/ Text" has 3 words. A tab is no blank here.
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
  return platform::SplitName(platform::HostPath(path), platform::Separators::kHost).folder;
}

std::string Plural(std::size_t count, const std::string& word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// One-time passwords: whether KRV.OTP turns them on and for whom, what
// makes it refuse every U and "!", and the clear password they leave unused.
std::vector<Finding> OneTimePasswordFindings(const ServerConfig& config,
                                             const otp::StationCodes& codes) {
  std::vector<Finding> findings;
  const auto add = [&](Severity severity, const std::string& text) {
    findings.push_back({severity, otp::kStationOtpName, 0, text});
  };
  if (!codes.present) {
    add(Severity::kNote, "none: one-time passwords are off, U and ! take KRV.SV's password");
    return findings;
  }
  // A refusal does not end the checks: the users' lines are still gone through, so one report
  // shows what else is wrong with them.
  if (!codes.refusal.empty()) {
    add(Severity::kError, codes.refusal + ": every U and ! is refused with reply text 7");
  }
  // Serves both as the list for the note and as the sign that some callsign can give a code. A
  // line with a fault gets a warning instead, and a duplicate adds nothing to the list.
  std::string usable;
  for (const otp::StationUser& user : codes.users) {
    const std::string call = otp::Printable(user.callsign);
    if (!user.fault.empty()) {
      add(Severity::kWarning,
          "the line of " + call + " " + user.fault + ": its U and ! are refused");
    } else if (!user.duplicate) {
      usable += (usable.empty() ? "" : ", ") + call + " (next counter " +
                std::to_string(user.nextCounter) + ")";
    }
  }
  // Usable lines under a refusal fall through both branches: the error above already says that
  // every U and ! is refused, and a note that one-time passwords are on would contradict it.
  if (usable.empty()) {
    add(Severity::kWarning, "no callsign has a usable line: every U and ! is refused");
  } else if (codes.refusal.empty()) {
    add(Severity::kNote,
        "one-time passwords on: U and ! take a code, never KRV.SV's password, from " + usable);
  }
  if (ClearPasswordSet(config.adminPassword.value)) {
    add(Severity::kWarning,
        "KRV.SV still holds a clear password, never accepted while KRV.OTP exists: remove that "
        "last line, so that it cannot work again should KRV.OTP go");
  }
  for (const std::string& warning : codes.warnings) add(Severity::kWarning, warning);
  // Given only when codes can be accepted at all. Under a refusal, or with no usable line, the
  // findings above matter more than where a refused code is logged.
  if (!config.logEnabled.value && codes.refusal.empty() && !usable.empty())
    add(Severity::kNote,
        "the log is off (line 10 of KRV.SV): refused codes reach only the server's standard "
        "error, not LOG.SV and the round's report");
  return findings;
}

// The station's own files in a file area or the hold directory: F lists
// them and D mails them to whoever asks. An empty hold directory is the
// station directory itself, where they belong; S mails only held files
// (CALL.NNN) from it.
void StationFilesInFolders(const ServerConfig& config, std::vector<Finding>& findings) {
  std::vector<std::pair<std::string, int>> folders;
  for (const DirectoryEntry& entry : config.directoryList)
    if (!entry.path.empty()) folders.emplace_back(entry.path.str(), entry.line);
  if (!config.holdDir.value.empty())
    folders.emplace_back(config.holdDir.value.str(), config.holdDir.line);
  for (const auto& [folder, line] : folders) {
    const platform::FileSearch search = platform::SearchFiles(folder + "*.*");
    if (search.error != 0) {
      findings.push_back({Severity::kError, kConfigName, line,
                          Quoted(folder) + " cannot be searched (" +
                              platform::EndCauseText({"", "", search.error}) +
                              "): a run that searches it ends with that failure"});
      continue;
    }
    // By name in any case of letters, or as the same file under another
    // name (a link to the register is the register).
    std::string held;
    for (const char* name : {kConfigName, kRegisterName, otp::kStationOtpName}) {
      const std::string wanted = UpperCase(name);
      const platform::DirectoryIdentity station = platform::IdentifyFile(name);
      for (const platform::FoundFile& file : search.files) {
        // A match by name is taken without asking for an identity. Otherwise the two identities
        // must agree, and an unknown one for the station's file matches nothing, so two files that
        // cannot be identified are not taken for the same.
        const bool sameName = UpperCase(file.name) == wanted;
        if (!sameName && !(station.known && platform::IdentifyFile(folder + file.name) == station))
          continue;
        // For a link old.txt to KRV.SV the text becomes KRV.SV (as "old.txt"). The break lists a
        // station file once per folder, under the first name that matched.
        held += std::string(held.empty() ? "" : ", ") + name +
                (sameName ? "" : " (as " + Quoted(file.name) + ")");
        break;
      }
    }
    if (held.empty()) continue;
    findings.push_back({Severity::kError, kConfigName, line,
                        Quoted(folder) + " holds " + held +
                            ": a file area or the hold directory could mail the station's "
                            "password, secrets or register out; keep them in the station "
                            "directory only"});
  }
}

// Collects the findings of one pass over the station. ReadConfig fills config_ and source_, Run
// derives remoteCommands_ from the codes and the password, and the Check methods read those
// members and append to findings_. Nothing resets the members, so an object serves for one Run;
// CheckStation makes a new one each time.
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

  // Returns false when the values cannot be relied on, and Run then skips the checks of single
  // values. It can add an error and still return true, as it does for a read-only KRV.SV that can
  // be opened here.
  bool ReadConfig();
  // wouldBe, sample and tail are pieces of the message about a missing final separator. severity
  // applies to whatever fault is found, and mustWrite adds the test for write access.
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

  ServerConfig config_;
  // Kept after parsing, because ShiftedValuesNote and the search for lines after the password
  // still need it.
  ConfigSource source_;
  otp::StationCodes codes_;
  // Set in CheckValues. With no directories and no remote commands a fault of the spool's folder
  // is a warning instead of an error.
  bool spoolUsed_ = false;
  bool remoteCommands_ = false;  // U and "!" can be accepted: KRV.OTP or a clear password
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
  if (const int err = OpenConfiguration(source_.file); err != 0) {
    Add(Severity::kError, kConfigName, 0,
        err == ELOOP ? "is a symbolic link, and this user may read more than those who can "
                       "write the station folder: it is not followed"
                     : "cannot be read");
    return false;
  }
  if (const std::optional<ConfigFault> fault = ParseConfiguration(source_, config_)) {
    const std::string read = fault->line == 0 ? "the file ends before this value"
                                              : Quoted(fault->text) + " is not valid here";
    Config(Severity::kError, fault->line,
           read + ": a run ends with \"" + fault->message + "\" (exit code " +
               std::to_string(fault->code) + "); nothing after this line is checked" +
               ShiftedValuesNote(source_, fault->line));
    return false;
  }
  return true;
}

// A configured directory is a prefix: names are appended to it directly.
void Checker::CheckFolder(int line, const std::string& what, const std::string& value,
                          bool mustWrite, Severity severity, const std::string& wouldBe,
                          const std::string& sample, const std::string& tail) {
  // An empty prefix leaves the names as they are, so files land in the current directory. There is
  // no separator to look for, and CheckStationFiles tests write access to that directory itself.
  if (value.empty()) {
    Note(line, what + ": empty, the current directory");
    return;
  }
  Note(line, what + ": " + Quoted(value));
  // For the output directory "out" the sample makes "outserver.NNN" in the station folder: the
  // name is glued to the value instead of being put in a directory. The tests below still run, as
  // a directory of that name may well exist.
  if (!EndsInSeparator(value)) {
    Config(severity, line,
           what + " " + Quoted(value) + " does not end in \"/\" or \"\\\": " + wouldBe + " as " +
               Quoted(value + sample) + " in " +
               (FolderOf(value).empty() ? "the station folder" : Quoted(FolderOf(value))) + tail);
  }
  // The tests go from existence to kind to access and stop at the first that fails, so one folder
  // gets one of these findings: a missing folder is not also called unwritable.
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
  // Inspect sees an entry that FileExists does not count, such as a read-only file or a directory.
  // The two answers together tell it from mail that has not arrived yet, which is normal and gets
  // only the note.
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
    // On a POSIX system, deleting a file takes write permission on its folder, not on the file, so
    // a run could read the mail and then fail to remove it. That makes this an error, while a
    // folder that is not there only brings no mail and is a warning.
    Config(Severity::kError, line,
           "the folder of the " + what + ", " + shown +
               ", is not writable by this user: a run ends when it deletes the answered file");
  }
}

void Checker::CheckValues() {
  const auto words = [](ConfigValue value) { return std::string(ValueWords(value)); };
  CheckInputFile(config_.vacationInputFile.line, words(ConfigValue::kVacationInputFile),
                 config_.vacationInputFile.value);
  CheckInputFile(config_.fileServerInputFile.line, words(ConfigValue::kFileServerInputFile),
                 config_.fileServerInputFile.value);
  // The names are compared as text. Two empty ones are left out, since CheckInputFile has already
  // reported each of them as missing.
  if (!config_.vacationInputFile.value.empty() &&
      config_.vacationInputFile.value == config_.fileServerInputFile.value) {
    Config(Severity::kWarning, config_.fileServerInputFile.line,
           "both input files are the same: the vacation run deletes it, the File server never "
           "sees it");
  }
  // Run must have set remoteCommands_ before this. D and P need a directory and ! needs remote
  // commands, so either is enough to make a bad spool folder an error.
  spoolUsed_ = !config_.directoryList.empty() || remoteCommands_;
  CheckFolder(config_.spoolDir.line, words(ConfigValue::kSpoolDir), config_.spoolDir.value, true,
              spoolUsed_ ? Severity::kError : Severity::kWarning,
              "PROCESS.BAT's files would be looked for", "NAME", ", not in the directory");
  CheckFolder(config_.outputDir.line, words(ConfigValue::kOutputDir), config_.outputDir.value, true,
              Severity::kError, "replies would be written", "server.NNN",
              ", where the BBS never looks");

  const int vac = config_.maxVacationMessages.line;
  const std::string maxVacation = words(ConfigValue::kMaxVacationMessages);
  // 0 and a negative number both mean no replies. The note shows 0 as a plain choice, while a
  // negative number gets a warning on top.
  Note(vac, maxVacation + ": " + std::to_string(config_.maxVacationMessages.value) +
                (config_.maxVacationMessages.value <= 0 ? " (no vacation replies are made)" : ""));
  if (config_.maxVacationMessages.value < 0)
    Config(Severity::kWarning, vac, maxVacation + " is negative: no vacation replies");
  const int err = config_.maxErrors.line;
  const std::string maxErrors = words(ConfigValue::kMaxErrors);
  Note(err, maxErrors + ": " + std::to_string(config_.maxErrors.value));
  if (config_.maxErrors.value == 0) {
    Config(Severity::kError, err,
           maxErrors +
               " is 0: the limit is reached before the first command, so no command is ever "
               "carried out");
  } else if (config_.maxErrors.value < 0) {
    Config(Severity::kWarning, err, maxErrors + " is negative: the limit is never reached");
  }
  const auto yesNo = [](bool value) { return value ? std::string("YES") : std::string("NO"); };
  Note(config_.defaultInvoice.line,
       words(ConfigValue::kDefaultInvoice) + ": " + yesNo(config_.defaultInvoice.value));
  Note(config_.holdFiles.line,
       words(ConfigValue::kHoldFiles) + ": " + yesNo(config_.holdFiles.value));
  // With held files turned off the directory need not be writable, and what is wrong with it is
  // only a warning. Turned on, the same faults are errors, because held files would be written
  // there.
  CheckFolder(config_.holdDir.line, words(ConfigValue::kHoldDir), config_.holdDir.value,
              config_.holdFiles.value,
              config_.holdFiles.value ? Severity::kError : Severity::kWarning,
              "held files would be kept", "CALL.NNN", ", not in the directory");
  Note(config_.logEnabled.line,
       words(ConfigValue::kLogEnabled) + " " + kLogName + ": " + yesNo(config_.logEnabled.value));
}

void Checker::CheckAreas() {
  // areaList holds the areas in reverse file order.
  const std::size_t count = config_.areaList.size();
  if (count == 0 && config_.areaListEnd != 0) {
    Note(config_.areaListEnd, "area list: empty, every sender may use W, F, D and P");
  }
  // areaListEnd is the line of the closing "*** EOF", and 0 when the list had none.
  const bool ranToEnd = config_.areaListEnd == 0;
  for (std::size_t i = 0; i < count; ++i) {
    // With three areas, i = 0 takes areaList[2], the first in the file, and i = 2 takes
    // areaList[0], the last.
    const AreaEntry& entry = config_.areaList[count - 1 - i];  // in file order
    const std::string area = entry.area;
    const int line = entry.line;
    // When the list ran to the end, its last line may be the password.
    if (ranToEnd && i + 1 == count) {
      Note(line, "area: (the last line of the file, not shown: it may be the password)");
      continue;
    }
    Note(line, "area: " + Quoted(area));
    if (LooksLikeDirectoryLine(area)) {
      // When the "*** EOF" after the areas is left out, the directory lines are read as areas and
      // the directories' own "*** EOF" closes the list. Its line number is given so that the owner
      // can see which marker was used up.
      const std::string ended = config_.areaListEnd != 0 ? "the \"*** EOF\" of line " +
                                                               std::to_string(config_.areaListEnd) +
                                                               " ended the area list"
                                                         : "the areas ran to the end of the file";
      Config(Severity::kError, line,
             "area " + Quoted(area) + " looks like a directory line: " + ended +
                 "; is the \"*** EOF\" after the areas missing?");
    }
  }
  if (ranToEnd && count > 0) {
    // Because of the reverse order, back() is the first area in the file, the place where the list
    // began.
    Config(Severity::kError, config_.areaList.back().line,
           "the area list begun here has no \"*** EOF\": it ran to the end of the file, so the "
           "directories, reply texts and password were read as areas");
  }
}

void Checker::CheckDirectories() {
  const bool ranToEnd = config_.directoryListEnd == 0;
  const std::size_t count = config_.directoryList.size();
  if (count == 0 && !ranToEnd) {
    Note(config_.directoryListEnd, "directory list: empty, D and P find no directory");
  }
  std::string letters;
  for (std::size_t i = 0; i < count; ++i) {
    const DirectoryEntry& entry = config_.directoryList[i];
    const int line = entry.line;
    // This has to come before the findings that quote the line: a list that ran to the end may
    // have taken in the password as its last entry, and that must not reach the report.
    if (ranToEnd && i + 1 == count) {
      Note(line, "directory: (the last line of the file, not shown: it may be the password)");
      continue;
    }
    const std::string path = entry.path;
    const std::string& raw = entry.asRead;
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
    // There is no folder to test. Without the continue, EndsInSeparator would fail for the empty
    // path and add an error about a missing "/" as well.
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
    // directoryList is in file order, unlike areaList, so front() is where the list began.
    Config(Severity::kError, config_.directoryList.front().line,
           "the directory list begun here has no \"*** EOF\": it ran to the end of the file, so "
           "the reply texts and the password were read as directory lines");
  }
}

void Checker::CheckReplyTexts() {
  int firstMissing = -1;
  bool sentences = false;
  // The last text is left out, since it is the one to be judged: it looks like a password only if
  // some text before it has a blank and it has none itself.
  for (int i = 0; i < kLastReplyText; ++i) sentences |= HasBlank(config_.replyTexts[i].asRead);
  for (int i = 0; i < kReplyTextCount; ++i) {
    const ReplyTextSetting& reply = config_.replyTexts[i];
    const int line = reply.line;
    const std::string& raw = reply.asRead;
    if (line == 0) {
      if (firstMissing < 0) firstMissing = i;
      continue;
    }
    // One word after sentences, with no password after it: likely the
    // password, moved up by a missing reply text.
    const bool lastMayBePassword =
        i == kLastReplyText && config_.adminPassword.line == 0 && !HasBlank(raw) && sentences;
    // Tested before the note that quotes the text, and left with continue, so that a possible
    // password is not printed.
    if (lastMayBePassword) {
      Note(line, ReplyTextName(i) + ": one word (not shown)");
      Config(Severity::kWarning, line,
             ReplyTextName(i) + " is one word and no password line follows: if it is the " +
                 "password, a reply text above is missing and the password was read as " +
                 ReplyTextName(i) + ShiftedValuesNote(source_, line));
      continue;
    }
    Note(line, ReplyTextName(i) + ": " + Quoted(reply.value.str()));
    if (raw == "*** EOF") {
      Config(Severity::kError, line,
             ReplyTextName(i) + " is \"*** EOF\": a list has one \"*** EOF\" too many before it");
    } else if (LooksLikeDirectoryLine(raw)) {
      Config(Severity::kWarning, line,
             ReplyTextName(i) +
                 " looks like a directory line: has the directory list ended too early?");
    }
    // The line as read is measured, not value, so that a text already cut to its bound would still
    // be reported.
    if (raw.size() > kReplyTextBound) {
      Config(Severity::kWarning, line,
             ReplyTextName(i) + " has " + std::to_string(raw.size()) +
                 " characters: a run uses only its first 79");
    }
  }
  if (firstMissing >= 0) {
    const std::string which = firstMissing == kLastReplyText
                                  ? ReplyTextName(firstMissing) + " is"
                                  : "reply texts " + std::to_string(firstMissing) + " to " +
                                        std::to_string(kLastReplyText) + " are";
    Config(Severity::kError, 0,
           which +
               " missing (the file ends before them): the invoice would carry empty result "
               "lines" +
               ShiftedValuesNote(source_, 0));
  }
}

void Checker::CheckPassword() {
  const std::string& password = config_.adminPassword.value;
  // With KRV.OTP the clear password is never accepted.
  const std::string refused =
      codes_.present ? "U and ! take one-time passwords from KRV.OTP" : "U and ! are refused";
  // The order of the tests matters: first an empty password, then one that ClearPasswordSet does
  // not count, then one that KRV.OTP overrides, and last one that is in use. None of the branches
  // prints the value or its length.
  if (password.empty()) {
    Note(0, "password: unset, " + refused);
  } else if (!ClearPasswordSet(password)) {
    Note(config_.adminPassword.line,
         "password: unset (the line holds only blanks or control bytes, which no sender can "
         "type), " +
             refused);
  } else if (codes_.present) {
    Note(config_.adminPassword.line,
         "password: set (not shown), never accepted while KRV.OTP exists");
  } else {
    // Never shown, not even its length.
    const bool unusable =
        HasBlank(password) || CharInText(password, '-') || CharInText(password, ':');
    Note(config_.adminPassword.line,
         unusable ? "password: set (not shown)"
                  : "password: set (not shown), U and ! are accepted with it");
    if (unusable) {
      Config(Severity::kWarning, config_.adminPassword.line,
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

// Runs even when KRV.SV could not be read or parsed. The tests that depend on config_ then work
// with whatever was stored before the failure; an empty directoryList, for example, turns off the
// test of the batch file.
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
  if (!config_.directoryList.empty()) {
    const platform::EntryInfo info = platform::Inspect(kBatchFile);
    if (info.kind != platform::EntryKind::kFile || !platform::MayRead(kBatchFile)) {
      Add(Severity::kError, kBatchFile, 0,
          "missing or not readable, but directories are configured: D and P would mail "
          "nothing");
    }
  }
  const std::optional<std::string> comspec = platform::EnvironmentValue("COMSPEC");
  // When nothing needs COMSPEC an unset one gets no finding, but one that is set to something that
  // cannot be executed still gets a warning.
  const bool needed = !config_.directoryList.empty() || remoteCommands_;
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
    // The division in the note above drops the remainder, so the note alone would hide a torn
    // record: 80 bytes show as 3 users, since 3 * 26 is 78, and the 2 bytes left over are what
    // this test reports.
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
  // With the log off its file is not looked at. A missing log gets no finding; one that exists but
  // that FileExists does not count is an error.
  if (config_.logEnabled.value) {
    const platform::EntryInfo log = platform::Inspect(kLogName);
    if (log.kind != platform::EntryKind::kMissing && !FileExists(kLogName)) {
      Add(Severity::kError, kLogName, 0,
          "is read-only or not a file: a run with the log on ends when it opens it");
    }
  }
  if (FileExists(kStopMarker)) {
    Add(Severity::kError, kStopMarkerFileName, 0,
        "the stop marker is present: a run refuses to start (exit code 1); the cause is the "
        "first \"Cause:\" line of LOG.SV after its last start line (" +
            std::string(kReportFileName) +
            " may hold a "
            "later refused run's), then follow the stop-marker routine and delete " +
            kStopMarkerFileName);
  }
}

void Checker::CheckSpoolAndOutput() {
  // Quoted is passed so that control bytes in a folder's name show as \xNN, where
  // RefuseFaultySpool passes plain quotes. The report takes finding and not cause, because finding
  // also tells what a run does.
  const std::vector<SpoolFault> faults = SpoolFaults(config_, Quoted);
  for (const SpoolFault& fault : faults) Config(Severity::kError, fault.line, fault.finding);
  const std::vector<platform::FoundFile> left = platform::FindFiles(config_.spoolDir.value + "*.*");
  // Files left behind are mentioned only for a spool without faults. With a fault the run ends
  // before any command, so the warning that the next D, P or ! deletes them would not be true.
  if (!left.empty() && faults.empty()) {
    std::string names;
    for (std::size_t i = 0; i < left.size() && i < 3; ++i)
      names += (i ? ", " : "") + Quoted(left[i].name);
    if (left.size() > 3) names += ", ...";
    Config(Severity::kWarning, config_.spoolDir.line,
           Plural(left.size(), "file") + " left in the spool (" + names +
               "): the next D, P or ! deletes them before it mails anything");
  }
  // A pending reply is the reply's name with a "." before its file name.
  const platform::NameParts sample = platform::SplitName(
      platform::HostPath(config_.outputDir.value.str() + kReplyStem), platform::Separators::kHost);
  // For the output directory "out/" the folder is "out/" and rest is the reply stem, so this looks
  // there for names that begin with a dot and that stem. A finished reply has no dot in front and
  // does not match.
  const std::vector<std::string> pending =
      platform::NamesStartingWith(sample.folder, "." + sample.rest);
  if (!pending.empty()) {
    Config(Severity::kWarning, config_.outputDir.line,
           Plural(pending.size(), "pending reply") + " (" + Quoted(pending.front()) +
               (pending.size() > 1 ? ", ..." : "") +
               ") left by a run that ended abnormally: never imported, the next run removes "
               "them");
  }
}

// LIMITS.SV: what each key became, and what a run would refuse or ignore.
void CheckLimits(std::vector<Finding>& findings) {
  LimitsFile file;
  if (const int err = ReadLimitsFile(file); err != 0) {
    findings.push_back({Severity::kError, kLimitsName, 0,
                        "cannot be opened (" + platform::EndCauseText({"", "", err}) +
                            "): a run ends with that failure"});
    return;
  }
  const std::vector<LimitKey>& keys = LimitKeys();
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const int line = file.keyLines[k];
    findings.push_back({Severity::kNote, kLimitsName, line,
                        std::string(keys[k].meaning) + ": " +
                            std::to_string(file.limits.*keys[k].field) +
                            (line == 0 ? " (the default)" : "")});
  }
  for (const LimitsFinding& f : file.findings) {
    findings.push_back({f.error ? Severity::kError : Severity::kWarning, kLimitsName, f.line,
                        f.text + (f.error ? ": a run ends at once (exit code 2)" : "")});
  }
}

// KRV.SV holds the clear password and names every file a run reads and
// mails: for the station's owner alone (the group only where a guide's
// set-up needs it).
void CheckConfigReaders(std::vector<Finding>& findings) {
  const platform::EntryInfo info = platform::Inspect(kConfigName);
  if (info.kind != platform::EntryKind::kFile || !info.othersMayRead) return;
  findings.push_back({Severity::kWarning, kConfigName, 0,
                      "every user of this machine may read it, and it holds the password and "
                      "names the station's files; make it the station owner's alone: chmod 600 " +
                          std::string(kConfigName)});
}

// Any user who may open the station lock can take it and keep every run
// waiting, since a read-only open is enough to hold it.
// The ledger LEDGER.SV as a run would read it (CheckLimits shows the shares).
void CheckLedger(std::vector<Finding>& findings) {
  const LedgerRead read = ReadLedgerFile();
  const std::string problem = LedgerReadProblem(read);
  if (!problem.empty()) {
    findings.push_back({Severity::kError, kLedgerName, 0,
                        problem + ": a run stops at its first File server message; move it away "
                                  "to begin a new ledger (the days it counted are lost)"});
    return;
  }
  // A missing ledger has no problem text, so it comes as far as this and is noted as normal.
  // Returning here keeps the note from claiming slots and senders for a file that does not exist.
  if (read.missing) {
    findings.push_back(
        {Severity::kNote, kLedgerName, 0, "none yet: the first file sent begins it"});
    return;
  }
  const LedgerTable table = BuildLedgerTable(read.decoded.slots);
  const std::uint32_t today = StationDay();
  std::size_t senders = 0;
  // Adds 1 for each slot in use that is dated today, so free slots and those of earlier days do
  // not count as senders.
  for (const LedgerSlot& slot : table.slots) senders += !slot.Free() && slot.day == today;
  findings.push_back({Severity::kNote, kLedgerName, 0,
                      std::to_string(read.decoded.slots.size()) + " slots; today " +
                          std::to_string(SentByStation(table, today)) + " bytes sent to " +
                          Plural(senders, "sender")});
}

void CheckStationLockAccess(std::vector<Finding>& findings) {
  if (!platform::OthersMayOpen(kStationLockName)) return;
  findings.push_back({Severity::kWarning, kStationLockName, 0,
                      "other users may open the station lock, and any of them can take it and "
                      "keep every run waiting; make it the station owner's alone: chmod 600 " +
                          std::string(kStationLockName)});
}

// The order matters. remoteCommands_ needs both the codes and the password, and CheckValues and
// CheckStationFiles read it, so it is set between reading and checking. CheckPassword also reads
// codes_. When KRV.SV cannot be used, the checks of its values are left out, but the station's
// files, the limits, the ledger, the lock and the one-time passwords are still looked at.
std::vector<Finding> Checker::Run() {
  config_.consoleEnabled = false;
  codes_ = otp::ReadStationCodes();
  const bool configRead = ReadConfig();
  remoteCommands_ = codes_.present || ClearPasswordSet(config_.adminPassword.value);
  if (configRead) {
    CheckValues();
    CheckAreas();
    CheckDirectories();
    CheckReplyTexts();
    CheckPassword();
    CheckSpoolAndOutput();
    StationFilesInFolders(config_, findings_);
  }
  CheckStationFiles();
  CheckLimits(findings_);
  CheckConfigReaders(findings_);
  CheckLedger(findings_);
  CheckStationLockAccess(findings_);
  for (Finding& finding : OneTimePasswordFindings(config_, codes_))
    findings_.push_back(std::move(finding));
  return findings_;
}

}  // namespace

std::vector<Finding> CheckStation() {
  return Checker().Run();
}

// Gives 0 when there are at most notes, 1 when the worst finding is a warning, and 2 at the first
// error, which may end the loop because nothing ranks above it. A warning must not return early,
// since an error may still follow.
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

// Notes are not counted, so a list of notes alone, or an empty one, reads as ready. Errors are
// tested first: one error and two warnings begin with "Not ready: 1 error, 2 warnings", in step
// with exit code 2 from CheckExitCode.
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
  // The lines, the summary and the exit code are all made from this one list, so they agree even
  // if the station changes while the report is written.
  const std::vector<Finding> findings = CheckStation();
  for (const Finding& f : findings) platform::ConsoleWriteLine(FindingLine(f));
  platform::ConsoleWriteLine(SummaryLine(findings));
  platform::ConsoleFlush();
  return CheckExitCode(findings);
}

}  // namespace krv
