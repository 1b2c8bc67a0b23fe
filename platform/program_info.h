// The two requests every program answers before doing anything else:
// "--help" and "--version".
#ifndef KRV_PLATFORM_PROGRAM_INFO_H_
#define KRV_PLATFORM_PROGRAM_INFO_H_

#include <string>
#include <vector>

namespace platform {

struct ProgramInfo {
  std::string help;     // usage, options, where the manual is; lines end in "\n"
  std::string version;  // name, version, copyright; lines end in "\n"
};

// When the whole command line `args` is the one word "--help" or
// "--version", writes that text to standard output and ends the run with 0
// (with the errno when the text cannot be written). Otherwise returns, and
// the program reads its command line by its own rules. Call it before any
// exit handler is installed: nothing of the program's run may happen.
void AnswerInfoRequest(const std::vector<std::string>& args, const ProgramInfo& info);

}  // namespace platform

#endif  // KRV_PLATFORM_PROGRAM_INFO_H_
