// Scratch space for tests: a fresh directory removed after, a fixture that
// runs each test in one, scoped changes of the working directory and the
// environment, and byte-exact file helpers.
#ifndef KRV_TESTKIT_SCRATCH_H_
#define KRV_TESTKIT_SCRATCH_H_

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace krv::testkit {

// A fresh directory under the system's temporary folder, removed with
// everything in it (read-only entries included) when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Writes `bytes` as the whole of `name` with permissions `mode`; the path.
  std::string Write(const std::string& name, const std::string& bytes, mode_t mode = 0644) const;

 private:
  std::string path_;
};

// Each test runs in a new empty directory made the current one; the old
// current directory comes back and the scratch directory goes after.
// A fixture that overrides SetUp calls ScratchDirTest::SetUp() first (under
// ASSERT_NO_FATAL_FAILURE); one that overrides TearDown calls
// ScratchDirTest::TearDown() last.
class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  std::filesystem::path old_cwd_;
  std::optional<ScratchDir> dir_;
};

// Makes `dir` the current directory until the object goes.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir);
  ~ScopedCwd();

 private:
  std::filesystem::path saved_;
};

// Sets (or, with nullopt, unsets) one variable and restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ~ScopedEnv();

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

void WriteFile(const std::string& path, const std::string& bytes);  // the whole file
std::string ReadFile(const std::string& path);                      // empty when missing
bool Exists(const std::string& path);
void MakeDir(const std::string& path);                      // with its parents
std::vector<std::string> ListDir(const std::string& path);  // sorted names, no dotfiles

}  // namespace krv::testkit

#endif  // KRV_TESTKIT_SCRATCH_H_
