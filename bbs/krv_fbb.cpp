// krv-fbb: moves mail between the BBS (fbb) and KRV-Server.
//
//   krv-fbb [-w SECONDS] [-s STATION] export FORWARD_FILE INPUT_FILE
//   krv-fbb [-w SECONDS] [-s STATION] import OUTPUT_DIR MAIL_IN
//
// Both moves run under the station lock of STATION (default: the current
// directory), the one a server run holds from start to end, so a move never
// interleaves with a run: export appends to input files the run would
// delete, import takes replies out of the directory the run writes. The
// wait for it is bounded by -w, as the wait for the BBS's locks is.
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
#include "platform/lock_file.h"
#include "platform/program_start.h"
#include "platform/run_end.h"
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
      "krv-fbb [-w SECONDS] [-s STATION] import OUTPUT_DIR MAIL_IN");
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
// `waitMs` while a run holds it; the lock stays until the process ends. A
// report to end with when it cannot be had, nothing when it is held.
std::optional<fbb::MoveReport> LockStation(const std::string& station, int waitMs,
                                           platform::UniqueFd& held) {
  const std::string lock = StationLockPath(station);
  const StationLockWait limited = StationLockWait::AtMost(waitMs, kPollMs, [&lock] {
    platform::ConsoleWriteLine("krv-fbb: waiting for the KRV-Server run that holds " + lock +
                               "...");
    platform::ConsoleFlush();
  });
  const int err = HoldStationLock(lock, limited, held);
  if (err == 0) return std::nullopt;
  if (err == EWOULDBLOCK) {
    return fbb::MoveReport{fbb::kExitLockBusy,
                           {"krv-fbb: a KRV-Server run still holds " + lock + " after " +
                            std::to_string(waitMs / 1000) + " s; nothing was moved."}};
  }
  return fbb::MoveReport{
      fbb::kExitFileError,
      {"krv-fbb: cannot lock the station's lock file " + lock + ": " + std::strerror(err)}};
}

void AnswerHelpOrVersion(const std::vector<std::string>& args) {
  AnswerInfoRequest(args, "krv-fbb",
                    "Usage: krv-fbb [-w SECONDS] [-s STATION] export FORWARD_FILE INPUT_FILE\n"
                    "       krv-fbb [-w SECONDS] [-s STATION] import OUTPUT_DIR MAIL_IN\n"
                    "       krv-fbb --help | --version\n"
                    "Moves mail between the BBS and KRV-Server:\n"
                    "  export      the BBS's forward file into KRV-Server's input mail file\n"
                    "  import      KRV-Server's replies into the BBS's mail-in file\n"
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
  while (args.size() >= 2 && (args[0] == "-w" || args[0] == "-s")) {
    if (args[0] == "-w" && !ParseSeconds(args[1], waitSeconds)) Usage();
    if (args[0] == "-s") {
      if (args[1].empty()) Usage();
      station = args[1];
    }
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() != 3 || args[1].empty() || args[2].empty()) Usage();
  if (args[0] != "export" && args[0] != "import") Usage();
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
    report = fbb::ImportReplies(args[1], args[2], wait, bbsLock);
  }
  for (const std::string& line : report.lines) platform::ConsoleWriteLine(line);
  platform::EndRun(report.exitCode);
}

}  // namespace krv

int main(int argc, char** argv) {
  return krv::Main(argc, argv);
}
