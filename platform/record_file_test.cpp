// Tests of the record file on temporary files.
#include "platform/record_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "testkit/scratch.h"

namespace {

using krv::testkit::ScratchDir;

TEST(RecordFile, ReadAndWriteAtOffsets) {
  ScratchDir dir;
  const std::string file = dir / "rec.sv";
  platform::RecordFile records;
  EXPECT_EQ(records.Open(file), ENOENT);
  ASSERT_EQ(records.Create(file), 0);
  EXPECT_EQ(records.Length(), 0u);
  records.WriteAt(0, "AAAA");
  records.WriteAt(8, std::string("C\0CC", 4));  // leaves a hole of zeros
  records.WriteAt(4, "BBBB");
  EXPECT_EQ(records.Length(), 12u);
  std::string out;
  records.ReadAt(4, 8, out);
  EXPECT_EQ(out, std::string("BBBBC\0CC", 8));
  records.ReadAt(10, 100, out);  // short at the end
  EXPECT_EQ(out, "CC");
  records.ReadAt(50, 4, out);
  EXPECT_EQ(out, "");
  records.Sync();
  records.Close();
  ASSERT_EQ(records.Open(file), 0);
  EXPECT_EQ(records.Length(), 12u);
  EXPECT_EQ(records.Create(dir.path()), EISDIR);
}

// Appends one 26-byte record to `file` under a file size limit of 512 bytes
// (SIGXFSZ ignored, so the write fails with EFBIG), which lets only part of
// it through when the file already holds 500 bytes.
void AppendRecordOverLimit(const std::string& file) {
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit;
  limit.rlim_cur = limit.rlim_max = 512;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  platform::RecordFile records;
  if (records.Open(file) != 0) std::_Exit(99);
  records.WriteAt(500, std::string(26, 'n'));
  std::_Exit(0);
}

TEST(RecordFileDeathTest, RecordCutShortAtTheEndIsTakenBack) {
  ScratchDir dir;
  const std::string file = dir.Write("rec.sv", std::string(500, 'r'));
  EXPECT_EXIT(AppendRecordOverLimit(file), ::testing::ExitedWithCode(EFBIG), "");
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 500);
}

}  // namespace
