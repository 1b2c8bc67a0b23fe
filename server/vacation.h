// The Vacation server.
#ifndef KRV_SERVER_VACATION_H_
#define KRV_SERVER_VACATION_H_

#include <string>

#include "server/run_context.h"

constexpr const char* kServerMarker = "KRV-Server: ";

void RunVacationServer(RunContext& ctx, const std::string& path);
void CheckServerMarker(RunContext& ctx, const std::string& line);

#endif  // KRV_SERVER_VACATION_H_
