// krv-server --check: reads the station in the current directory as a run
// would (KRV.SV by the run's own reader, then the folders, templates, the
// register and the markers it names) and says what each value became and
// what is wrong, changing nothing: no file is written, deleted or locked.
#ifndef KRV_SERVER_STATION_CHECK_H_
#define KRV_SERVER_STATION_CHECK_H_

#include <string>
#include <vector>

namespace krv {

// kNote says what a value became; a warning is something a run survives but
// the operator should look at; an error makes a run fail or answer wrongly.
enum class Severity { kNote, kWarning, kError };

struct Finding {
  Severity severity = Severity::kNote;
  std::string file;  // "KRV.SV", "USER.SV", "COMSPEC", ...
  int line = 0;      // 0: the finding is about the whole file
  std::string text;
};

// Every finding about the station in the current directory, in the order of
// KRV.SV's lines, then the other files.
std::vector<Finding> CheckStation();

// 0 when there is nothing but notes, 1 when the worst is a warning, 2 when
// there is an error.
int CheckExitCode(const std::vector<Finding>& findings);

// «KRV.SV:4: error: output directory ...»; a note has no severity word.
std::string FindingLine(const Finding& finding);
std::string SummaryLine(const std::vector<Finding>& findings);

// Prints the check of the current directory on standard output and returns
// its exit code.
int RunStationCheck();

}  // namespace krv

#endif  // KRV_SERVER_STATION_CHECK_H_
