// Runs of the built programs (and of host tools found on PATH) for the
// end-to-end tests, and a station: a scratch directory with its folders,
// templates, mail and a KRV.SV built from named fields, where krv-server
// runs.
#ifndef KRV_TESTKIT_RUN_H_
#define KRV_TESTKIT_RUN_H_

#include <map>
#include <string>
#include <vector>

#include "testkit/scratch.h"
#include "testkit/text.h"

namespace krv::testkit {

// The folder of the built programs (build/bin) and of the sources; the
// variables KRV_BIN and KRV_SOURCE, when set, take precedence.
std::string BinDir();
std::string SourceDir();
std::string Program(const std::string& name);  // BinDir() + "/" + name

// The executable `name` as PATH finds it; empty when it is not there (a
// test of a host tool skips then).
std::string FindOnPath(const std::string& name);

struct RunResult {
  int exitCode = -1;  // the exit status, or 128 + signal
  std::string out;    // standard output
  std::string err;    // standard error
  // The program's peak resident memory in KiB (its own and that of the
  // children it waited for).
  long peakResidentKb = 0;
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

// The six templates a station may hold.
constexpr const char* kTemplateNames[] = {"VACATION.SV", "INVOICE.SV", "LIST.SV",
                                          "FILE.SV",     "HELP.SV",    "INFO.SV"};

// A station in a scratch directory, made with the folders that the default
// `config` names: out/, spool/ and hold/. WriteConfig() writes `config` as
// KRV.SV; Run() runs krv-server there, with COMSPEC=/bin/sh unless the
// options say else.
struct Station {
  ScratchDir dir;
  KrvSv config;

  Station();

  void File(const std::string& name, const std::string& bytes) const {
    WriteFile(dir / name, bytes);
  }
  // A file of CR LF lines, such as a template.
  void TextFile(const std::string& name, const Lines& lines) const { File(name, CrLf(lines)); }
  // Every one of the six templates as `lines`.
  void Templates(const Lines& lines) const;
  // `messages` as the mail file `name`.
  void MailFile(const std::string& name, const std::vector<Message>& messages) const {
    File(name, Mail(messages));
  }
  // Makes `folder` and names it in `config` as file directory `letter`
  // ("A files/text/ Text").
  void AddFileDirectory(char letter, const std::string& folder, const std::string& text);
  // Copies the example station examples/`name` in, as the operator's guide
  // sets one up; its KRV.SV stands until WriteConfig() replaces it.
  void CopyExample(const std::string& name) const;

  std::string Read(const std::string& name) const { return ReadFile(dir / name); }
  bool Has(const std::string& name) const { return Exists(dir / name); }
  // KRV.SV for its owner alone, as the operator's guide sets it up.
  void WriteConfig() const;
  RunResult Run(const std::vector<std::string>& args = {}, RunOptions options = {}) const;
  // Runs `program` in the station as Run() runs krv-server.
  RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                       RunOptions options = {}) const;
};

}  // namespace krv::testkit

#endif  // KRV_TESTKIT_RUN_H_
