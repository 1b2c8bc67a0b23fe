// The Vacation server.
#ifndef KRV_SERVER_VACATION_H_
#define KRV_SERVER_VACATION_H_

#include <string>
#include <string_view>

#include "server/run_context.h"

namespace krv {

constexpr const char* kServerMarker = "KRV-Server: ";

// Answers the input mail file `path`.
void RunVacationServer(RunContext& ctx, const std::string& path);
// True for a body line that marks mail another server wrote.
bool IsServerMarkerLine(std::string_view line);

}  // namespace krv

#endif  // KRV_SERVER_VACATION_H_
