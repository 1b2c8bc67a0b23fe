// Scratch space for tests (see scratch.h).
#include "testkit/scratch.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace krv::testkit {

namespace fs = std::filesystem;

// Makes a directory of its own for each object under the system's temporary directory. mkdtemp
// overwrites the X's in place, so it needs the writable buffer, and `pattern` holds the real path
// only after the call.
ScratchDir::ScratchDir() {
  std::string pattern = (fs::temp_directory_path() / "krv-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// Errors go to `ec` and are passed over, so a failed clean-up does not throw out of the
// destructor.
ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Tests leave read-only files and directories; give the owner all rights
  // back first, so that they do not stop the clean-up.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  // An entry is visited before the iterator descends into it, so a directory gets its rights back
  // before increment opens it.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

// The mode is set after the bytes are written, so even a read-only mode such as 0444 works, and
// the umask takes nothing from it.
std::string ScratchDir::Write(const std::string& name, const std::string& bytes,
                              mode_t mode) const {
  const std::string file = *this / name;
  WriteFile(file, bytes);
  ::chmod(file.c_str(), mode);
  return file;
}

void ScratchDirTest::SetUp() {
  old_cwd_ = fs::current_path();
  dir_.emplace();
  fs::current_path(dir_->path());
}

// Goes back to the old directory before reset() deletes the scratch one, so the process is not
// left in a removed directory.
void ScratchDirTest::TearDown() {
  fs::current_path(old_cwd_);
  dir_.reset();
}

ScopedCwd::ScopedCwd(const std::string& dir) : saved_(fs::current_path()) {
  fs::current_path(dir);
}

ScopedCwd::~ScopedCwd() {
  fs::current_path(saved_);
}

namespace {

// No value removes the variable, while an empty string sets it to empty.
void SetVariable(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

}  // namespace

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
  // The old value is copied before the variable changes, as the text getenv points to may not
  // outlive setenv. A variable that was not set leaves `saved_` empty, and the destructor then
  // removes it again.
  if (const char* old = ::getenv(name)) saved_ = old;
  SetVariable(name_, value);
}

ScopedEnv::~ScopedEnv() {
  SetVariable(name_, saved_);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // A file that could not be opened is caught here too, since the failed open leaves the stream in
  // an error state.
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as an empty string, without an error; Exists tells a missing
// file from an empty one.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

void MakeDir(const std::string& path) {
  fs::create_directories(path);
}

// Names in one directory, without dot files, sorted because the file system gives them in no fixed
// order. A directory that cannot be opened gives an empty list.
std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(path, ec)) {
    std::string name = entry.path().filename().string();
    if (!name.empty() && name[0] != '.') names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace krv::testkit
