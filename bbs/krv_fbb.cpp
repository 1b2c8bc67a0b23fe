// krv-fbb: moves mail between the BBS (fbb) and KRV-Server.
//
//   krv-fbb [-w SECONDS] [-s STATION] export FORWARD_FILE INPUT_FILE
//   krv-fbb [-w SECONDS] [-s STATION] -f CALL [-f CALL...] import OUTPUT_DIR MAIL_IN
//   krv-fbb [-s STATION] names
//
// Both moves run under the station lock of STATION (default: the current
// directory), the one a server run holds from start to end, so a move never
// interleaves with a run: export appends to input files the run would
// delete, import takes replies out of the directory the run writes. The
// wait for it is bounded by -w, as the wait for the BBS's locks is. The
// station may belong to another user, who is not trusted: its lock file is
// opened without following a link or waiting on a fifo, and made only by
// the station's own user. "names" prints the input files and the output
// directory that the station's KRV.SV names (values 1, 2 and 4), read the
// same way, for the batch job.
//
// Exit codes: see exit_codes.h and the manual page krv-fbb(1).
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bbs/fbb_glue.h"
#include "platform/console.h"
#include "platform/folder_files.h"
#include "platform/lock_file.h"
#include "platform/program_start.h"
#include "platform/run_end.h"
#include "support/config_values.h"
#include "support/fixed_names.h"
#include "support/info_request.h"
#include "support/station_lock.h"

namespace krv {

namespace {

constexpr int kDefaultWaitSeconds = 60;
constexpr int kPollMs = 250;
constexpr int kMaxWaitSeconds = 3600;

// The BBS lock the moves take, for the exit handler: whatever ends the
// run, the lock must not stay behind, or the BBS would leave the file alone
// for an hour. The one pointer the handler needs; the moves get the lock as
// a parameter.
fbb::BbsLock* lockAtExit = nullptr;

void OnExit(int) {
  if (lockAtExit != nullptr) lockAtExit->Release();
}

[[noreturn]] void Usage() {
  platform::ConsoleWriteLine(
      "usage: krv-fbb [-w SECONDS] [-s STATION] export FORWARD_FILE INPUT_FILE | "
      "krv-fbb [-w SECONDS] [-s STATION] -f CALL [-f CALL...] import OUTPUT_DIR MAIL_IN | "
      "krv-fbb [-s STATION] names");
  platform::EndRun(fbb::kExitUsage);
}

bool ParseSeconds(const std::string& text, int& seconds) {
  if (text.empty() || text.size() > 4) return false;
  seconds = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    seconds = seconds * 10 + (c - '0');
  }
  return seconds <= kMaxWaitSeconds;
}

// Takes the station lock of `station` into `held`, waiting for up to
// `waitMs` while a run holds it; the lock stays until the process ends. The
// lock file is made only by the station's owner: a file of ours would be a
// file of another user in the station. A report to end with when it cannot
// be had, nothing when it is held.
std::optional<fbb::MoveReport> LockStation(const std::string& station, int waitMs,
                                           platform::UniqueFd& held) {
  const std::string lock = StationLockPath(station);
  platform::UniqueFd folder;
  int err = platform::OpenFolder(station, folder);
  uid_t owner = 0;
  if (err == 0) err = platform::OwnerOf(folder.Get(), owner);
  const bool create = err == 0 && owner == platform::ProcessUser();
  auto take = [&] {
    return platform::LockExclusiveAt(folder.Get(), kStationLockName, create,
                                     platform::LockWait::kFailAtOnce, held);
  };
  if (err == 0) err = take();
  bool announced = false;
  for (int waited = 0; err == EWOULDBLOCK && waited < waitMs; waited += kPollMs) {
    if (!announced) {
      platform::ConsoleWriteLine("krv-fbb: waiting for the KRV-Server run that holds " + lock +
                                 "...");
      platform::ConsoleFlush();
      announced = true;
    }
    platform::SleepMilliseconds(kPollMs);
    err = take();
  }
  if (err == 0) return std::nullopt;
  if (err == EWOULDBLOCK) {
    return fbb::MoveReport{fbb::kExitLockBusy,
                           {"krv-fbb: a KRV-Server run still holds " + lock + " after " +
                            std::to_string(waitMs / 1000) + " s; nothing was moved."}};
  }
  std::string cause = std::strerror(err);
  if (err == ELOOP) cause = "it is a symbolic link, which is never followed";
  if (err == EINVAL || err == EMLINK) cause = "it is no regular file with one name";
  if (err == ENOENT && !create && folder.IsOpen()) {
    cause = "it is missing, and only the station's user makes it (a run of krv-server does)";
  }
  return fbb::MoveReport{fbb::kExitFileError,
                         {"krv-fbb: cannot lock the station's lock file " + lock + ": " + cause +
                          "; nothing was moved."}};
}

// The values of the station's KRV.SV that the batch job hands to the moves:
// the two input mail files and the output directory (values 1, 2 and 4),
// each a path inside the station. KRV.SV belongs to the station's user and
// is read as such: no link followed, one name, of the station's owner,
// bounded.
fbb::MoveReport StationNames(const std::string& station) {
  platform::UniqueFd folder;
  uid_t owner = 0;
  std::string bytes;
  int err = platform::OpenFolder(station, folder);
  if (err == 0) err = platform::OwnerOf(folder.Get(), owner);
  if (err == 0) err = platform::ReadFileAt(folder.Get(), kConfigName, {{owner}, 1u << 20}, bytes);
  if (err != 0) {
    std::string cause = std::strerror(err);
    if (err == ELOOP) cause = "it is a symbolic link, which is never followed";
    if (err == EINVAL || err == EMLINK) cause = "it is no regular file with one name";
    if (err == EPERM) cause = "it does not belong to the station's owner";
    const std::string where = station == "." ? std::string() : station + "/";
    return {fbb::kExitFileError, {"krv-fbb: cannot read " + where + kConfigName + ": " + cause}};
  }
  const std::vector<ConfigValue> wanted = {
      ConfigValue::kVacationInputFile, ConfigValue::kFileServerInputFile, ConfigValue::kOutputDir};
  const std::size_t needed = static_cast<std::size_t>(ValueNumber(ConfigValue::kOutputDir));
  std::vector<std::string> values;
  std::size_t at = 0;
  while (at < bytes.size() && values.size() < needed) {
    std::size_t end = bytes.find_first_of("\r\n", at);
    if (end == std::string::npos) end = bytes.size();
    const std::string line = bytes.substr(at, end - at);
    at = end + 1;
    if (end < bytes.size() && bytes[end] == '\r' && at < bytes.size() && bytes[at] == '\n') ++at;
    if (line.empty() || line[0] == ';') continue;
    values.push_back(line);
  }
  if (values.size() < needed) {
    return {fbb::kExitFileError,
            {"krv-fbb: " + std::string(kConfigName) + " holds fewer than " +
             std::to_string(needed) + " values"}};
  }
  fbb::MoveReport report;
  for (const ConfigValue which : wanted) {
    const int number = ValueNumber(which);
    const std::string& value = values[static_cast<std::size_t>(number - 1)];
    bool sound = !value.empty() && value[0] != '/' && value[0] != '\\' && value[0] != '-';
    std::size_t begin = 0;
    while (sound && begin <= value.size()) {
      std::size_t end = value.find_first_of("/\\", begin);
      if (end == std::string::npos) end = value.size();
      if (value.compare(begin, end - begin, "..") == 0) sound = false;
      begin = end + 1;
    }
    for (const char c : value) sound = sound && static_cast<unsigned char>(c) >= 32 && c != 127;
    if (!sound) {
      return {fbb::kExitFileError,
              {"krv-fbb: value " + std::to_string(number) + " of " + kConfigName + " (\"" + value +
               "\") leaves the station or is no plain path; the batch job does not use it"}};
    }
    report.lines.push_back(value);
  }
  return report;
}

void AnswerHelpOrVersion(const std::vector<std::string>& args) {
  AnswerInfoRequest(
      args, "krv-fbb",
      "Usage: krv-fbb [-w SECONDS] [-s STATION] export FORWARD_FILE INPUT_FILE\n"
      "       krv-fbb [-w SECONDS] [-s STATION] -f CALL [-f CALL...] import OUTPUT_DIR\n"
      "               MAIL_IN\n"
      "       krv-fbb [-s STATION] names\n"
      "       krv-fbb --help | --version\n"
      "Moves mail between the BBS and KRV-Server:\n"
      "  export      the BBS's forward file into KRV-Server's input mail file\n"
      "  import      KRV-Server's replies into the BBS's mail-in file\n"
      "  names       the input files and output directory of the station's KRV.SV\n"
      "  -f CALL     a callsign of the server: the only sender a reply may have\n"
      "  -w SECONDS  how long to wait for a file the BBS holds (default 60, at\n"
      "              most 3600)\n"
      "  -s STATION  the station directory whose lock KRV.LCK is held while\n"
      "              mail moves (default: the current directory)\n"
      "The manual: man krv-fbb.\n");
}

}  // namespace

int Main(int argc, char** argv) {
  platform::StartProgram();
  std::vector<std::string> args(argv + 1, argv + argc);
  AnswerHelpOrVersion(args);
  platform::InstallExitHandler(OnExit);
  int waitSeconds = kDefaultWaitSeconds;
  std::string station = ".";
  std::vector<std::string> senders;
  while (args.size() >= 2 && (args[0] == "-w" || args[0] == "-s" || args[0] == "-f")) {
    if (args[0] == "-w" && !ParseSeconds(args[1], waitSeconds)) Usage();
    if (args[0] == "-s") {
      if (args[1].empty()) Usage();
      station = args[1];
    }
    if (args[0] == "-f") {
      if (args[1].empty()) Usage();
      senders.push_back(args[1]);
    }
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() == 1 && args[0] == "names") {
    const fbb::MoveReport names = StationNames(station);
    for (const std::string& line : names.lines) platform::ConsoleWriteLine(line);
    platform::EndRun(names.exitCode);
  }
  if (args.size() != 3 || args[1].empty() || args[2].empty()) Usage();
  if (args[0] != "export" && args[0] != "import") Usage();
  if (args[0] == "import" && senders.empty()) Usage();
  fbb::BbsLock bbsLock;
  lockAtExit = &bbsLock;
  platform::UniqueFd stationLock;
  const fbb::LockWait wait{.waitMs = waitSeconds * 1000, .pollMs = kPollMs};
  fbb::MoveReport report;
  if (std::optional<fbb::MoveReport> busy = LockStation(station, wait.waitMs, stationLock)) {
    report = std::move(*busy);
  } else if (args[0] == "export") {
    report = fbb::ExportForwardFile(args[1], args[2], wait, bbsLock);
  } else if (args[0] == "import") {
    report = fbb::ImportReplies(args[1], args[2], senders, wait, bbsLock);
  }
  for (const std::string& line : report.lines) platform::ConsoleWriteLine(line);
  platform::EndRun(report.exitCode);
}

}  // namespace krv

int main(int argc, char** argv) {
  return krv::Main(argc, argv);
}
