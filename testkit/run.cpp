// Runs of the built programs and the station (see run.h).
#include "testkit/run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <utility>

namespace krv::testkit {

std::string BinDir() {
  const char* dir = std::getenv("KRV_BIN");
  return dir ? dir : KRV_BIN_DIR;
}

std::string SourceDir() {
  const char* dir = std::getenv("KRV_SOURCE");
  return dir ? dir : KRV_SOURCE_DIR;
}

std::string Program(const std::string& name) {
  return BinDir() + "/" + name;
}

namespace {

// The three pipes between the test and the program; [0] of each is its
// read end, [1] its write end.
struct Pipes {
  int in[2], out[2], err[2];
};

Pipes OpenPipes() {
  Pipes pipes;
  if (pipe(pipes.in) || pipe(pipes.out) || pipe(pipes.err)) throw std::runtime_error("pipe");
  return pipes;
}

// --- In the child, between fork and exec ---

void ConnectStandardStreams(const Pipes& pipes) {
  dup2(pipes.in[0], 0);
  dup2(pipes.out[1], 1);
  dup2(pipes.err[1], 2);
  for (int fd : {pipes.in[0], pipes.in[1], pipes.out[0], pipes.out[1], pipes.err[0], pipes.err[1]})
    close(fd);
}

// Standard output to the file the options name, or closed; false when the
// file cannot be opened.
bool RedirectStandardOutput(const std::string& stdoutFile) {
  if (stdoutFile == kClosed) {
    close(1);
    return true;
  }
  if (stdoutFile.empty()) return true;
  const int out = open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (out < 0 || dup2(out, 1) < 0) return false;
  close(out);
  return true;
}

bool LimitFileSize(long limitBytes) {
  if (limitBytes < 0) return true;
  const rlimit limit = {static_cast<rlim_t>(limitBytes), static_cast<rlim_t>(limitBytes)};
  return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

void SetEnvironment(const std::map<std::string, std::string>& env) {
  for (const auto& [name, value] : env) {
    if (value == kUnset) {
      unsetenv(name.c_str());
    } else {
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
}

// Ends with 126 when the set-up fails and 127 when the program cannot be
// started, as a shell does.
[[noreturn]] void StartProgram(const std::string& program, const std::vector<std::string>& args,
                               const RunOptions& options, const Pipes& pipes) {
  ConnectStandardStreams(pipes);
  if (!RedirectStandardOutput(options.stdoutFile) || !LimitFileSize(options.fileSizeLimit) ||
      (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)) {
    _exit(126);
  }
  SetEnvironment(options.env);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

// --- In the test ---

// Standard input, fed through a non-blocking pipe inside the poll loop, so
// that a program that does not read it never blocks the test. The pipe is
// closed once every byte is written (the program sees the end of its
// input) or the program has closed its end.
class InputFeed {
 public:
  InputFeed(int fd, const std::string& bytes) : fd_(fd), data_(bytes.data()), left_(bytes.size()) {
    fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ~InputFeed() { Close(); }
  InputFeed(const InputFeed&) = delete;
  InputFeed& operator=(const InputFeed&) = delete;

  int fd() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  void CloseWhenDone() {
    if (left_ == 0) Close();
  }
  void OnReady(short revents) {
    if (revents & (POLLERR | POLLHUP)) {
      left_ = 0;
    } else if (revents & POLLOUT) {
      const ssize_t n = ::write(fd_, data_, left_);
      if (n > 0) {
        data_ += n;
        left_ -= n;
      } else if (n < 0 && errno != EAGAIN) {
        left_ = 0;
      }
    }
  }

 private:
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  int fd_;
  const char* data_;
  std::size_t left_;
};

// Standard output or error, collected into `text` until the program closes it.
struct OutputPipe {
  int fd;
  std::string* text;
  bool open = true;

  void OnReady() {
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text->append(buffer, n);
    } else {
      open = false;
    }
  }
};

// Waits up to 20 ms for any of the pipes and serves those that are ready.
void ServeReadyPipes(InputFeed& input, OutputPipe (&outputs)[2]) {
  pollfd polls[3];
  int count = 0;
  for (const OutputPipe& output : outputs) {
    if (output.open) polls[count++] = {output.fd, POLLIN, 0};
  }
  if (input.IsOpen()) polls[count++] = {input.fd(), POLLOUT, 0};
  poll(polls, count, 20);
  for (int i = 0; i < count; ++i) {
    if (input.IsOpen() && polls[i].fd == input.fd()) {
      input.OnReady(polls[i].revents);
      continue;
    }
    if (!(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    for (OutputPipe& output : outputs) {
      if (output.fd == polls[i].fd) output.OnReady();
    }
  }
}

// Feeds the program its input and collects both outputs until it closes
// them, sending the options' signal when it is due. False when the program
// outlived the timeout and was killed.
bool Converse(pid_t pid, const RunOptions& options, const Pipes& pipes, RunResult& result) {
  signal(SIGPIPE, SIG_IGN);
  InputFeed input(pipes.in[1], options.input);
  OutputPipe outputs[2] = {{pipes.out[0], &result.out}, {pipes.err[0], &result.err}};
  const auto start = std::chrono::steady_clock::now();
  bool signalled = options.signalAfterMs <= 0;
  bool ended = true;
  while (outputs[0].open || outputs[1].open) {
    input.CloseWhenDone();
    ServeReadyPipes(input, outputs);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    if (!signalled && elapsed.count() >= options.signalAfterMs) {
      kill(pid, options.signal);
      signalled = true;
    }
    if (elapsed.count() >= options.timeoutMs) {
      // Children of the program may still hold the pipes: stop reading.
      kill(pid, SIGKILL);
      ended = false;
      break;
    }
  }
  close(pipes.out[0]);
  close(pipes.err[0]);
  return ended;
}

// Waits for the program's end: its exit code and peak memory.
void Reap(pid_t pid, RunResult& result) {
  int status = 0;
  struct rusage usage = {};
  wait4(pid, &status, 0, &usage);
  result.peakResidentKb = usage.ru_maxrss;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options) {
  const Pipes pipes = OpenPipes();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) StartProgram(program, args, options, pipes);
  close(pipes.in[0]);
  close(pipes.out[1]);
  close(pipes.err[1]);
  RunResult result;
  const bool ended = Converse(pid, options, pipes, result);
  Reap(pid, result);
  if (!ended) {
    ADD_FAILURE() << program << " was still running after " << options.timeoutMs
                  << " ms and was killed; its output so far:\n"
                  << result.out << result.err;
  }
  return result;
}

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

Station::Station() {
  for (const std::string& folder : {config.outputDir, config.spoolDir, config.holdDir})
    MakeDir(dir / folder);
}

void Station::Templates(const Lines& lines) const {
  for (const char* name : kTemplateNames) TextFile(name, lines);
}

void Station::AddFileDirectory(char letter, const std::string& folder, const std::string& text) {
  MakeDir(dir / folder);
  config.directories.push_back(std::string(1, letter) + " " + folder + " " + text);
}

void Station::CopyExample(const std::string& name) const {
  std::filesystem::copy(SourceDir() + "/examples/" + name, dir.path(),
                        std::filesystem::copy_options::recursive);
  // The guide's set-up step after the copy.
  if (Exists(dir / "KRV.SV")) chmod((dir / "KRV.SV").c_str(), 0600);
}

void Station::WriteConfig() const {
  File("KRV.SV", config.Text());
  chmod((dir / "KRV.SV").c_str(), 0600);
}

RunResult Station::Run(const std::vector<std::string>& args, RunOptions options) const {
  return RunProgram(Program("krv-server"), args, std::move(options));
}

RunResult Station::RunProgram(const std::string& program, const std::vector<std::string>& args,
                              RunOptions options) const {
  options.cwd = dir.path();
  options.env.emplace("COMSPEC", "/bin/sh");
  return testkit::Run(program, args, options);
}

}  // namespace krv::testkit
