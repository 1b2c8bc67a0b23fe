// "--help" and "--version": answered on standard output, exit code 0.
#include "platform/program_info.h"

#include "platform/console.h"
#include "platform/run_end.h"

namespace platform {

void AnswerInfoRequest(const std::vector<std::string>& args, const ProgramInfo& info) {
  if (args.size() != 1) return;
  if (args[0] == "--help") {
    ConsoleWrite(info.help);
  } else if (args[0] == "--version") {
    ConsoleWrite(info.version);
  } else {
    return;
  }
  EndRun(0);
}

}  // namespace platform
