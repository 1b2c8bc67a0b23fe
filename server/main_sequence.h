// The run of KRV-Server from its command line to its exit code.
#ifndef KRV_SERVER_MAIN_SEQUENCE_H_
#define KRV_SERVER_MAIN_SEQUENCE_H_

#include <string>
#include <vector>

#include "server/run_context.h"

constexpr const char* kBanner = "KRV-Server v0.18a";

// Never returns: every end goes through platform::EndRun.
[[noreturn]] void RunServer(RunContext& ctx, const std::vector<std::string>& args);

#endif  // KRV_SERVER_MAIN_SEQUENCE_H_
