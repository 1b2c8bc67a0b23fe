// The "--help" and "--version" answer every program of the system gives
// before anything else, from its help text and the one version text.
#ifndef KRV_SUPPORT_INFO_REQUEST_H_
#define KRV_SUPPORT_INFO_REQUEST_H_

#include <string>
#include <utility>
#include <vector>

#include "platform/program_info.h"
#include "support/fixed_names.h"

namespace krv {

// As platform::AnswerInfoRequest, with VersionText(program) as the version.
inline void AnswerInfoRequest(const std::vector<std::string>& args, const std::string& program,
                              std::string help) {
  platform::AnswerInfoRequest(args, platform::ProgramInfo{std::move(help), VersionText(program)});
}

}  // namespace krv

#endif  // KRV_SUPPORT_INFO_REQUEST_H_
