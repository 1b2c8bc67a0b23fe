// Scratch space for the server's unit tests: a fixture that runs each test in
// a fresh temporary current directory, and small byte-exact file helpers.
#ifndef KRV_SERVER_TEST_SCRATCH_H_
#define KRV_SERVER_TEST_SCRATCH_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Each test runs in a new empty directory made the current one; the old
// current directory comes back and the scratch directory is removed after.
// A fixture that overrides SetUp calls ScratchDirTest::SetUp() first (under
// ASSERT_NO_FATAL_FAILURE); one that overrides TearDown calls
// ScratchDirTest::TearDown() last.
class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "krv-test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

 private:
  std::filesystem::path old_cwd_;
  std::filesystem::path dir_;
};

// Writes `bytes` as the whole of file `name`.
inline void WriteBytes(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

// The whole of file `name`; empty when it cannot be read.
inline std::string ReadBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// `lines`, each ended by CR LF.
inline std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

#endif  // KRV_SERVER_TEST_SCRATCH_H_
