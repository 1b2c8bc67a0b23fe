// What krv-server tells for "--help" and "--version".
#ifndef KRV_SERVER_PROGRAM_INFO_H_
#define KRV_SERVER_PROGRAM_INFO_H_

#include <string>
#include <vector>

namespace krv {

// Answers a command line that is exactly "--help" (or "-h") or "--version"
// and ends the run with 0; returns for every other command line.
void AnswerServerInfoRequest(const std::vector<std::string>& args);

}  // namespace krv

#endif  // KRV_SERVER_PROGRAM_INFO_H_
