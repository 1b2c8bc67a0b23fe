// The floors of a whole run: the reply files of a run written again, and
// the seconds it took.
//   reply_floor SOURCE_DIR TARGET_DIR
//     The plain floor: a loop of create, write, close; nothing is flushed.
//   reply_floor --safe SOURCE_DIR TARGET_DIR REGISTER RECORDS INPUT...
//     The safe floor, the same durability as a run: each INPUT read once,
//     REGISTER read once, each reply an unnamed file linked into place,
//     RECORDS records of REGISTER (spread over it) written once, one
//     syncfs of the file system, then each INPUT deleted. TARGET_DIR,
//     REGISTER and the inputs are on the file system of the run.
// The replies are read into memory first (not timed), so each loop does
// only what a run cannot avoid.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace krv {

namespace {

constexpr std::size_t kRecordSize = 26;  // one register record

using Files = std::vector<std::pair<std::string, std::string>>;

Files ReadReplies(const char* source, const char* target) {
  namespace fs = std::filesystem;
  Files files;
  for (const auto& entry : fs::directory_iterator(source)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files.emplace_back(std::string(target) + "/" + entry.path().filename().string(), bytes.str());
  }
  fs::create_directories(target);
  return files;
}

bool Fail(const std::string& what) {
  std::perror(what.c_str());
  return false;
}

bool ReadWhole(int fd, std::string& bytes) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool Plain(const Files& files) {
  for (const auto& [path, bytes] : files) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::close(fd) != 0) {
      return Fail(path);
    }
  }
  return true;
}

// Links the unnamed file `fd` as `path`, never replacing: with AT_EMPTY_PATH
// where the process may, else through /proc/self/fd, as the run does.
bool Link(int fd, const std::string& path) {
  if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno != ENOENT && errno != EPERM) return false;
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool Safe(const Files& files, const std::string& target, const char* registerName,
          std::size_t records, const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) {
    const int fd = ::open(input.c_str(), O_RDONLY);
    std::string bytes;
    if (fd < 0 || !ReadWhole(fd, bytes) || ::close(fd) != 0) return Fail(input);
  }
  const int reg = ::open(registerName, O_RDWR);
  std::string users;
  if (reg < 0 || !ReadWhole(reg, users)) return Fail(registerName);
  for (const auto& [path, bytes] : files) {
    const int fd = ::open(target.c_str(), O_TMPFILE | O_WRONLY, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        !Link(fd, path) || ::close(fd) != 0) {
      return Fail(path);
    }
  }
  const std::size_t count = users.size() / kRecordSize;
  const std::size_t step = records == 0 || count <= records ? 1 : count / records;
  for (std::size_t i = 0; i < records && i * step < count; ++i) {
    const std::size_t at = i * step * kRecordSize;
    if (::pwrite(reg, users.data() + at, kRecordSize, static_cast<off_t>(at)) !=
        static_cast<ssize_t>(kRecordSize)) {
      return Fail(registerName);
    }
  }
  if (::syncfs(reg) != 0 || ::close(reg) != 0) return Fail(registerName);
  for (const std::string& input : inputs) {
    if (::unlink(input.c_str()) != 0) return Fail(input);
  }
  return true;
}

}  // namespace

int Main(int argc, char** argv) {
  const bool safe = argc >= 2 && std::strcmp(argv[1], "--safe") == 0;
  if ((!safe && argc != 3) || (safe && argc < 7)) {
    std::fprintf(stderr,
                 "usage: reply_floor SOURCE_DIR TARGET_DIR\n"
                 "       reply_floor --safe SOURCE_DIR TARGET_DIR REGISTER RECORDS INPUT...\n");
    return 2;
  }
  const int first = safe ? 2 : 1;
  const Files files = ReadReplies(argv[first], argv[first + 1]);
  const auto start = std::chrono::steady_clock::now();
  const bool done = safe ? Safe(files, argv[first + 1], argv[4], std::strtoul(argv[5], nullptr, 10),
                                std::vector<std::string>(argv + 6, argv + argc))
                         : Plain(files);
  if (!done) return 1;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%.6f %zu\n", took.count(), files.size());
  return 0;
}

}  // namespace krv

int main(int argc, char** argv) {
  return krv::Main(argc, argv);
}
