// Shared pieces of the fuzz targets: a scratch directory that is the
// current directory of the fuzzing process, files written from fuzz bytes,
// and a way back from the end of a run.
//
// The programs end every run through platform::EndRun, which exits the
// process. A fuzz target must return after each input, so the targets
// install an exit handler that throws RunEnded instead: the stack unwinds
// through the code under test, every destructor runs (files are closed,
// memory is freed), and the target catches the exception. The platform
// keeps its "ending" flag set afterwards, which only turns off the
// break-key check; nothing sends break keys to a fuzzer.
#ifndef KRV_FUZZ_FUZZ_UTIL_H_
#define KRV_FUZZ_FUZZ_UTIL_H_

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/run_end.h"

namespace krv::fuzz {

struct RunEnded {
  int code;
};

inline void ThrowingExitHandler(int code) {
  throw RunEnded{code};
}

// Installs the throwing handler; EndRun uninstalls a handler before it
// calls it, so this is done before every input.
inline void CatchRunEnd() {
  platform::InstallExitHandler(&ThrowingExitHandler);
}

// Makes a fresh scratch directory the current directory, once per process,
// and sends standard output (the programs' console) to /dev/null.
inline std::string scratch_dir;  // set once by Scratch()

inline void RemoveScratch() {
  std::error_code ec;
  std::filesystem::remove_all(scratch_dir, ec);
}

inline const std::string& Scratch() {
  if (scratch_dir.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "krv-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    scratch_dir = pattern;
    std::filesystem::current_path(scratch_dir);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd >= 0) ::dup2(null_fd, 1);
    std::atexit(RemoveScratch);
  }
  return scratch_dir;
}

inline void WriteBytes(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) std::abort();
}

inline std::string ReadBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A failed check is a finding: print it and abort, so libFuzzer keeps the
// input as a crash.
#define FUZZ_CHECK(cond)                                                                  \
  do {                                                                                    \
    if (!(cond)) {                                                                        \
      std::fprintf(stderr, "FUZZ_CHECK failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                                       \
    }                                                                                     \
  } while (0)

}  // namespace krv::fuzz

#endif  // KRV_FUZZ_FUZZ_UTIL_H_
