// Reading KRV.SV into the server's configuration.
#ifndef KRV_SERVER_CONFIG_H_
#define KRV_SERVER_CONFIG_H_

#include <optional>
#include <string>
#include <vector>

#include "platform/text_reader.h"
#include "server/server_config.h"
#include "support/fixed_names.h"

namespace krv {

// Fills every value of KRV.SV into `config`, or ends the run: exit code 1
// when KRV.SV is missing, 2 for a faulty number or YES/NO line. Prints
// its progress while config.consoleEnabled.
void ReadConfiguration(ServerConfig& config);

// Whether KRV.SV's clear password is set: a line of blanks and control
// bytes only (one tab, say) holds nothing a sender can type, so it is no
// password, as an empty one is none.
bool ClearPasswordSet(const std::string& password);

// Opens KRV.SV of the current directory for `file`; without following a
// symbolic link when the program runs with rights that a writer of the
// station folder may lack (root in a folder that others may write). 0 or the
// errno (ELOOP for such a link).
[[nodiscard]] int OpenConfiguration(platform::TextReader& file);

// KRV.SV being read, with the number of the last line read (1 for the
// first), so that every value can be traced to its line, and the empty
// lines skipped after the first value.
struct ConfigSource {
  platform::TextReader file;
  int lineNumber = 0;
  bool valueSeen = false;
  std::vector<int> emptyLines;
};

// An empty line is skipped, never an empty value: one left where a value
// was meant moves every later value up by one. Said after a finding at
// `line` (0: the end of the file) that such a shift explains: «; the values
// shifted from line 20, ...», or empty when no empty line came before it.
std::string ShiftedValuesNote(const ConfigSource& source, int line);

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

}  // namespace krv

#endif  // KRV_SERVER_CONFIG_H_
