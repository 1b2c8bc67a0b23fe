// Reading KRV.SV into the run context.
#ifndef KRV_SERVER_CONFIG_H_
#define KRV_SERVER_CONFIG_H_

#include <string>

#include "platform/files.h"
#include "server/run_context.h"

constexpr const char* kConfigName = "KRV.SV";

// Fills every configuration value, or ends the run: exit code 1 when KRV.SV
// is missing, 2 for a faulty number or YES/NO line.
void ReadConfiguration(RunContext& ctx);

// The next line that is neither empty nor a comment (";" in column 1); the
// empty text once the file is exhausted.
std::string NextValueLine(platform::TextReader& file);
// Exactly "YES" or "NO"; anything else ends the run with exit code 2.
bool ReadYesNo(platform::TextReader& file);
void ReadAreaList(RunContext& ctx, platform::TextReader& file);
void ReadDirectoryList(RunContext& ctx, platform::TextReader& file);

#endif  // KRV_SERVER_CONFIG_H_
