// Runs of the built programs for the end-to-end tests, and a station: a
// scratch directory with a KRV.SV built from named fields, where krv-server
// runs.
#ifndef KRV_TESTKIT_RUN_H_
#define KRV_TESTKIT_RUN_H_

#include <map>
#include <string>
#include <vector>

#include "testkit/scratch.h"
#include "testkit/text.h"

namespace testkit {

// The folder of the built programs (build/bin) and of the sources; the
// variables KRV_BIN and KRV_SOURCE, when set, take precedence.
std::string BinDir();
std::string SourceDir();
std::string Program(const std::string& name);  // BinDir() + "/" + name

struct RunResult {
  int exitCode = -1;  // the exit status, or 128 + signal
  std::string out;    // standard output
  std::string err;    // standard error
};

constexpr const char* kUnset = "\x01unset";

struct RunOptions {
  std::string cwd;
  std::string input;  // standard input
  // Variables to set (a value) or remove (the value kUnset).
  std::map<std::string, std::string> env;
  int signalAfterMs = 0;  // when > 0, send `signal` after this many ms
  int signal = 0;
  // A program still running after this long is killed and the test fails.
  int timeoutMs = 60000;
  // When set, standard output is this file (opened for writing at its end)
  // instead of the pipe that fills RunResult::out, or is closed (kClosed).
  std::string stdoutFile;
  // When >= 0, the file-size limit (RLIMIT_FSIZE) in bytes, as `ulimit -f`.
  long fileSizeLimit = -1;
};

constexpr const char* kClosed = "\x01closed";

RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options);

// A station in a scratch directory. WriteConfig() writes `config` as
// KRV.SV; Run() runs krv-server there, with COMSPEC=/bin/sh unless the
// options say else.
struct Station {
  ScratchDir dir;
  KrvSv config;

  void File(const std::string& name, const std::string& bytes) const {
    WriteFile(dir / name, bytes);
  }
  std::string Read(const std::string& name) const { return ReadFile(dir / name); }
  bool Has(const std::string& name) const { return Exists(dir / name); }
  void WriteConfig() const { File("KRV.SV", config.Text()); }
  RunResult Run(const std::vector<std::string>& args = {}, RunOptions options = {}) const;
};

}  // namespace testkit

#endif  // KRV_TESTKIT_RUN_H_
