// Helpers for the end-to-end tests: temporary stations and program runs.
#ifndef KRV_TESTS_E2E_UTIL_H_
#define KRV_TESTS_E2E_UTIL_H_

#include <map>
#include <string>
#include <vector>

namespace e2e {

// The folder of the built programs (build/bin) and of the sources.
std::string BinDir();
std::string SourceDir();
std::string Program(const std::string& name);  // BinDir() + "/" + name

// A fresh directory under the system's temporary folder, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);  // empty when missing
bool Exists(const std::string& path);
void MakeDir(const std::string& path);
std::vector<std::string> ListDir(const std::string& path);  // sorted names, no dotfiles
// Lines with "\r\n" joined from `lines` ("a", "b" -> "a\r\nb\r\n").
std::string CrLf(const std::vector<std::string>& lines);

struct RunResult {
  int exitCode = -1;  // the exit status, or 128 + signal
  std::string out;    // standard output
  std::string err;    // standard error
};

struct RunOptions {
  std::string cwd;
  std::string input;  // standard input
  // Variables to set (a value) or remove (nullopt-like: the text "\x01unset").
  std::map<std::string, std::string> env;
  int signalAfterMs = 0;  // when > 0, send `signal` after this many ms
  int signal = 0;
};

constexpr const char* kUnset = "\x01unset";

RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options);

}  // namespace e2e

#endif  // KRV_TESTS_E2E_UTIL_H_
