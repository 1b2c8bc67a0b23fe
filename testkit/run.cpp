// Runs of the built programs and the station (see run.h).
#include "testkit/run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace testkit {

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

RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      close(fd);
    if (options.stdoutFile == kClosed) {
      close(1);
    } else if (!options.stdoutFile.empty()) {
      const int out = open(options.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (out < 0 || dup2(out, 1) < 0) _exit(126);
      close(out);
    }
    if (options.fileSizeLimit >= 0) {
      const rlimit limit = {static_cast<rlim_t>(options.fileSizeLimit),
                            static_cast<rlim_t>(options.fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : options.env) {
      if (value == kUnset) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Standard input is fed through a non-blocking pipe inside the poll loop,
  // so that a program that does not read it never blocks the test.
  signal(SIGPIPE, SIG_IGN);
  std::string input = options.input;
  const char* data = input.data();
  std::size_t left = input.size();
  fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
  RunResult result;
  std::string* sinks[2] = {&result.out, &result.err};
  int fds[2] = {out_pipe[0], err_pipe[0]};
  bool open_fd[2] = {true, true};
  const auto start = std::chrono::steady_clock::now();
  bool signalled = options.signalAfterMs <= 0;
  bool timedOut = false;
  while (open_fd[0] || open_fd[1]) {
    if (left == 0 && in_pipe[1] >= 0) {
      close(in_pipe[1]);
      in_pipe[1] = -1;
    }
    pollfd polls[3];
    int count = 0;
    for (int i = 0; i < 2; ++i) {
      if (open_fd[i]) polls[count++] = {fds[i], POLLIN, 0};
    }
    if (in_pipe[1] >= 0) polls[count++] = {in_pipe[1], POLLOUT, 0};
    poll(polls, count, 20);
    for (int i = 0; i < count; ++i) {
      if (polls[i].fd == in_pipe[1]) {
        if (polls[i].revents & (POLLERR | POLLHUP)) {
          left = 0;
        } else if (polls[i].revents & POLLOUT) {
          ssize_t n = ::write(in_pipe[1], data, left);
          if (n > 0) {
            data += n;
            left -= n;
          } else if (n < 0 && errno != EAGAIN) {
            left = 0;
          }
        }
        continue;
      }
      if (polls[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        const int which = polls[i].fd == fds[0] ? 0 : 1;
        char buffer[65536];
        ssize_t n = ::read(fds[which], buffer, sizeof buffer);
        if (n > 0) {
          sinks[which]->append(buffer, n);
        } else {
          open_fd[which] = false;
        }
      }
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    if (!signalled && elapsed.count() >= options.signalAfterMs) {
      kill(pid, options.signal);
      signalled = true;
    }
    if (elapsed.count() >= options.timeoutMs) {
      // Children of the program may still hold the pipes: stop reading.
      kill(pid, SIGKILL);
      timedOut = true;
      break;
    }
  }
  if (in_pipe[1] >= 0) close(in_pipe[1]);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (timedOut) {
    ADD_FAILURE() << program << " was still running after " << options.timeoutMs
                  << " ms and was killed; its output so far:\n"
                  << result.out << result.err;
  }
  return result;
}

RunResult Station::Run(const std::vector<std::string>& args, RunOptions options) const {
  options.cwd = dir.path();
  options.env.emplace("COMSPEC", "/bin/sh");
  return testkit::Run(Program("krv-server"), args, options);
}

}  // namespace testkit
