// TAILSIFT: tells a batch file, by its exit code, which extension of a list
// a file name carries.
//
//   TAILSIFT filename ext1 ext2 ext3 ...
//
// Exit code k when "." + ext_k is the name's extension part (letters a-z in
// either case), the first such k winning; 0 when none matches. Only the text
// of the name is looked at: nothing is opened. Fewer than two words print
// the banner and usage and end with 0.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "matcher/path_split.h"
#include "platform/console.h"
#include "platform/program_start.h"
#include "platform/run_end.h"
#include "support/command_words.h"
#include "support/fixed_names.h"
#include "support/info_request.h"
#include "support/text.h"

namespace krv {

namespace {

// An exit code is one byte: a match further down the list than this could
// only be reported as a wrong position, so later extensions are not looked at.
constexpr std::size_t kMaxPosition = 255;

// Set while the usage lines are written, so that the exit handler can tell
// a failed write from an ordinary end with a matched position.
bool writingUsage = false;

void ReportFatal(int code) {
  if (!writingUsage || code == 0) return;
  // Standard output is what failed, so the report goes to standard error.
  platform::ErrorLine(std::string("TAILSIFT: cannot write to standard output: ") +
                      std::strerror(code));
}

[[noreturn]] void ShowUsage() {
  writingUsage = true;
  platform::ConsoleWriteLine("TAILSIFT.EXE v0.01 -- Return ExitCode Extention matching.");
  platform::ConsoleWriteLine(
      "Copyright (C) 2026 The KRV-Server developers. Free to use and share.");
  platform::ConsoleWriteLine("  Usage: TAILSIFT filename ext1 ext2 ext3 ...");
  platform::ConsoleFlush();  // a failed write ends the run here, with its errno
  writingUsage = false;
  platform::EndRun(0);
}

}  // namespace

// "--help" and "--version" as the one argument are answered, with exit code
// 0, before the name is matched: a file name is never the whole command line
// (a match needs a name and at least one extension), so no match is lost.
void AnswerHelpOrVersion(int argc, char** argv) {
  AnswerInfoRequest(std::vector<std::string>(argv + 1, argv + argc), "tailsift",
                    "Usage: TAILSIFT filename ext1 ext2 ext3 ...\n"
                    "       tailsift --help | --version\n"
                    "Ends with exit code k when the extension of filename is ext_k (letters in\n"
                    "either case; the first match wins), 0 when none matches. Nothing is opened.\n"
                    "With fewer than two words it shows its banner and usage and ends with 0.\n"
                    "The manual: man tailsift.\n");
}

int Main(int argc, char** argv) {
  platform::StartProgram();
  AnswerHelpOrVersion(argc, argv);
  platform::InstallExitHandler(ReportFatal);
  const std::vector<std::string> words =
      CommandWords(std::vector<std::string>(argv + 1, argv + argc));
  if (words.size() < 2) ShowUsage();

  const std::string extension = UpperCase(SplitPath(words[0]).extension);
  for (std::size_t k = 1; k < words.size() && k <= kMaxPosition; ++k) {
    if (extension == "." + UpperCase(words[k])) platform::EndRun(static_cast<int>(k));
  }
  platform::EndRun(0);
}

}  // namespace krv

int main(int argc, char** argv) {
  return krv::Main(argc, argv);
}
