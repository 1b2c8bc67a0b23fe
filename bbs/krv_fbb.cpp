// krv-fbb: moves mail between the BBS (fbb) and KRV-Server.
//
//   krv-fbb [-w SECONDS] export FORWARD_FILE INPUT_FILE
//   krv-fbb [-w SECONDS] import OUTPUT_DIR MAIL_IN
//
// Exit codes: see fbb_glue.h and the manual page krv-fbb(1).
#include <string>
#include <vector>

#include "bbs/fbb_glue.h"
#include "platform/console.h"
#include "platform/program_info.h"
#include "platform/program_start.h"
#include "platform/run_end.h"
#include "server/fixed_names.h"

namespace {

constexpr int kDefaultWaitSeconds = 60;
constexpr int kPollMs = 250;
constexpr int kMaxWaitSeconds = 3600;

// Whatever ends the run, a lock this process holds must not stay behind: the
// BBS would leave the file alone for an hour.
void OnExit(int) {
  fbb::ReleaseHeldLock();
}

[[noreturn]] void Usage() {
  platform::ConsoleWriteLine(
      "usage: krv-fbb [-w SECONDS] export FORWARD_FILE INPUT_FILE | "
      "krv-fbb [-w SECONDS] import OUTPUT_DIR MAIL_IN");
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

void AnswerInfoRequest(const std::vector<std::string>& args) {
  platform::ProgramInfo info;
  info.help =
      "Usage: krv-fbb [-w SECONDS] export FORWARD_FILE INPUT_FILE\n"
      "       krv-fbb [-w SECONDS] import OUTPUT_DIR MAIL_IN\n"
      "       krv-fbb --help | --version\n"
      "Moves mail between the BBS and KRV-Server:\n"
      "  export      the BBS's forward file into KRV-Server's input mail file\n"
      "  import      KRV-Server's replies into the BBS's mail-in file\n"
      "  -w SECONDS  how long to wait for a file the BBS holds (default 60, at\n"
      "              most 3600)\n"
      "The manual: man krv-fbb.\n";
  info.version = std::string("krv-fbb (KRV-Server) ") + kVersion + "\n" + kCopyright + "\n";
  platform::AnswerInfoRequest(args, info);
}

}  // namespace

int main(int argc, char** argv) {
  platform::StartProgram();
  std::vector<std::string> args(argv + 1, argv + argc);
  AnswerInfoRequest(args);
  platform::InstallExitHandler(OnExit);
  int waitSeconds = kDefaultWaitSeconds;
  if (!args.empty() && args[0] == "-w") {
    if (args.size() < 2 || !ParseSeconds(args[1], waitSeconds)) Usage();
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() != 3 || args[1].empty() || args[2].empty()) Usage();
  fbb::Outcome outcome;
  if (args[0] == "export") {
    outcome = fbb::ExportForwardFile(args[1], args[2], waitSeconds * 1000, kPollMs);
  } else if (args[0] == "import") {
    outcome = fbb::ImportReplies(args[1], args[2], waitSeconds * 1000, kPollMs);
  } else {
    Usage();
  }
  for (const std::string& line : outcome.lines) platform::ConsoleWriteLine(line);
  platform::EndRun(outcome.code);
}
