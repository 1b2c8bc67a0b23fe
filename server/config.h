// Reading KRV.SV into the server's configuration.
#ifndef KRV_SERVER_CONFIG_H_
#define KRV_SERVER_CONFIG_H_

#include <optional>
#include <string>

#include "platform/text_reader.h"
#include "server/server_config.h"
#include "support/fixed_names.h"

// Fills every value of KRV.SV into `config`, or ends the run: exit code 1
// when KRV.SV is missing, 2 for a faulty number or YES/NO line. Prints
// its progress while config.consoleEnabled.
void ReadConfiguration(ServerConfig& config);

// KRV.SV being read, with the number of the last line read (1 for the
// first), so that every value can be traced to its line.
struct ConfigSource {
  platform::TextReader file;
  int lineNumber = 0;
};

// What is wrong with a value line that ends the run.
enum class ConfigFaultKind { kNotAWholeNumber, kNeitherYesNorNo };

// A value line that ends the run: the run's message and exit code, and the
// line it stands on (0 when the file ended before it).
struct ConfigFault {
  ConfigFaultKind kind = ConfigFaultKind::kNotAWholeNumber;
  std::string message;
  int code = 0;
  int line = 0;
  std::string text;  // the value line as read
};

// Reads every value from the open `source` into `config`, with its line;
// stops at the first faulty value line and returns it. Prints nothing and
// never ends the run, so that the run and the station check share one
// reading.
std::optional<ConfigFault> ParseConfiguration(ConfigSource& source, ServerConfig& config);

// The next line that is neither empty nor a comment (";" in column 1); the
// empty text once the file is exhausted.
std::string NextValueLine(ConfigSource& source);

#endif  // KRV_SERVER_CONFIG_H_
