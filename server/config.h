// Reading KRV.SV into the run context.
#ifndef KRV_SERVER_CONFIG_H_
#define KRV_SERVER_CONFIG_H_

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/text_reader.h"
#include "server/run_context.h"
#include "support/fixed_names.h"

// Fills every configuration value, or ends the run: exit code 1 when KRV.SV
// is missing, 2 for a faulty number or YES/NO line.
void ReadConfiguration(RunContext& ctx);

// KRV.SV being read, with the number of the last line read (1 for the
// first), so that every value can be traced to its line.
struct ConfigSource {
  platform::TextReader file;
  int lineNumber = 0;
};

// Where each value came from: its line number, 0 when the file ended before
// it. The lists keep the lines of their entries in file order, and the line
// of the "*** EOF" that ended them (0: the end of the file ended them).
struct ConfigLines {
  int vacationInputFile = 0;
  int fileServerInputFile = 0;
  int spoolDir = 0;
  int outputDir = 0;
  int maxVacationMessages = 0;
  int maxErrors = 0;
  int defaultInvoice = 0;
  int holdFiles = 0;
  int holdDir = 0;
  int logEnabled = 0;
  std::vector<int> areas;
  int areaListEnd = 0;
  std::vector<int> directories;
  std::vector<std::string> directoryLines;  // as read, before the split
  int directoryListEnd = 0;
  std::array<int, kReplyTextCount> replyTexts{};
  std::array<std::string, kReplyTextCount> replyLines;  // as read, before the cut
  int adminPassword = 0;
};

// A value line that ends the run: the run's message and exit code, and the
// line it stands on (0 when the file ended before it).
struct ConfigFault {
  std::string message;
  int code = 0;
  int line = 0;
  std::string text;  // the value line as read
};

// Reads every value from the open `source` into `ctx`, noting their lines
// in `lines`; stops at the first faulty value line and returns it. Prints
// nothing and never ends the run, so that the run and the station check
// share one reading.
std::optional<ConfigFault> ParseConfiguration(RunContext& ctx, ConfigSource& source,
                                              ConfigLines& lines);

// The next line that is neither empty nor a comment (";" in column 1); the
// empty text once the file is exhausted.
std::string NextValueLine(ConfigSource& source);

#endif  // KRV_SERVER_CONFIG_H_
