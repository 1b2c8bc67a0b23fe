// The floor of a whole run: writes the reply files of a run again, in a
// plain loop of create, write, close, and prints the seconds it took.
//   reply_floor SOURCE_DIR TARGET_DIR
// The files are read into memory first (not timed), so the loop does only
// what a run cannot avoid: one new file per reply with its bytes.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: reply_floor SOURCE_DIR TARGET_DIR\n");
    return 2;
  }
  namespace fs = std::filesystem;
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::directory_iterator(argv[1])) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files.emplace_back(std::string(argv[2]) + "/" + entry.path().filename().string(), bytes.str());
  }
  fs::create_directories(argv[2]);
  const auto start = std::chrono::steady_clock::now();
  for (const auto& [path, bytes] : files) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::close(fd) != 0) {
      std::perror(path.c_str());
      return 1;
    }
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%.6f %zu\n", took.count(), files.size());
  return 0;
}
