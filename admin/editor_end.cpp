// How QORMEDIT ends (see editor_end.h).
#include "admin/editor_end.h"

#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/run_end.h"

namespace krv {

namespace {

// Set just before the program ends by its own decision, so the exit handler
// reports every other end.
bool planned_end = false;

std::string FatalReport(int code) {
  const std::string reason =
      code == platform::kExitOutOfMemory ? "out of memory" : std::strerror(code);
  return "QORMEDIT: fatal error " + std::to_string(code) + " (" + reason + ")";
}

// «cannot write the user register: USER.SV: Permission denied (exit code
// 13)»; a code without a recorded cause is still told.
std::string CauseLine(int code) {
  std::string text = platform::EndCauseText(platform::LastEndCause());
  if (text.empty()) text = "the run failed";
  return text + " (exit code " + std::to_string(code) + ")";
}

// The report goes to standard error when it cannot be written to standard
// output (it is often standard output that failed); the run still ends with
// the number of the first failure. A break key gets no fatal report: the
// operator asked for the end, and is only told which signal it was.
void ReportUnplannedEnd(int code) {
  if (planned_end || code == 0) return;
  if (code != platform::kExitBreak) {
    platform::ConsoleWriteLine(FatalReport(code));
    if (platform::TryConsoleFlush() != 0) platform::ErrorLine(FatalReport(code));
  }
  // After the console lines, so that on a terminal it is the last one seen.
  platform::ErrorLine("qormedit: " + CauseLine(code));
}

}  // namespace

void InstallEditorExitHandler() {
  platform::InstallExitHandler(ReportUnplannedEnd);
}

void EndOnFailure(int err, std::string_view what, std::string_view file) {
  if (err != 0) platform::Fail(err, what, file);
}

void EndByChoice(int code) {
  // Output still pending is written while a failure can still be reported.
  platform::ConsoleFlush();
  planned_end = true;
  platform::EndRun(code);
}

}  // namespace krv
