// KRV-Server: answers the BBS's exported mail with vacation replies and
// File server replies. Every end of a run goes through RunServer's exit
// handler; "--check" alone looks at the station instead and changes nothing,
// and "--traffic" shows the ledger's days.
#include <string>
#include <vector>

#include "platform/program_start.h"
#include "server/main_sequence.h"
#include "server/program_info.h"
#include "server/run_context.h"
#include "server/station_check.h"
#include "server/traffic_command.h"
#include "support/station_owner.h"

namespace krv {

namespace {
// Static storage: the exit handler reads it after main's frame is gone.
RunContext g_context;
}  // namespace

int Main(int argc, char** argv) {
  platform::StartProgram();
  std::vector<std::string> args(argv + 1, argv + argc);
  AnswerServerInfoRequest(args);  // "--help", "--version": before anything else
  // Before anything of the station is read: "-L" and "--check" too.
  RunAsStationOwner("krv-server", ".", argv[0], args);
  // Before anything a run does: no exit handler, lock, marker or report.
  if (args == std::vector<std::string>{"--check"}) return RunStationCheck();
  if (AsksForTraffic(args)) return RunTrafficCommand(args);
  RunServer(g_context, args);
}

}  // namespace krv

int main(int argc, char** argv) {
  return krv::Main(argc, argv);
}
