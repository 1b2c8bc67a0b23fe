// KRV-Server: answers the BBS's exported mail with vacation replies and
// File server replies. Every end of the program goes through RunServer's
// exit handler.
#include <string>
#include <vector>

#include "platform/program_start.h"
#include "server/main_sequence.h"
#include "server/program_info.h"
#include "server/run_context.h"

namespace {
// Static storage: the exit handler reads it after main's frame is gone.
RunContext g_context;
}  // namespace

int main(int argc, char** argv) {
  platform::StartProgram();
  std::vector<std::string> args(argv + 1, argv + argc);
  AnswerServerInfoRequest(args);  // "--help", "--version": before anything else
  RunServer(g_context, args);
}
