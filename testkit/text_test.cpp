// The kit's register records read back as they were coded, so that a test
// that checks USER.SV through the decoder sees what is on disk.
#include "testkit/text.h"

#include <gtest/gtest.h>

namespace krv {

namespace {

TEST(RegisterRecordTest, DecodesWhatItCodes) {
  const std::string bytes = testkit::RegisterRecord("JA1ABC", -3, 40000, "9501", "950307", 3) +
                            testkit::RegisterRecord("", 0, 1, "", "", 0) + "partial";
  const std::vector<std::string> records = testkit::RegisterRecords(bytes);
  ASSERT_EQ(records.size(), 2u);
  const testkit::RegisterFields first = testkit::DecodeRegisterRecord(records[0]);
  EXPECT_EQ(first.call, "JA1ABC");
  EXPECT_EQ(first.vacation, -3);
  EXPECT_EQ(first.fileServer, 40000 - 65536);  // 16 bits, signed
  EXPECT_EQ(first.first, "9501");
  EXPECT_EQ(first.last, "950307");
  EXPECT_EQ(first.attributes, 3);
  EXPECT_EQ(testkit::DecodeRegisterRecord(records[1]).call, "");
  // A length byte above 6 reads as 6, as the register reads it.
  std::string foreign = records[0];
  foreign[0] = 9;
  EXPECT_EQ(testkit::DecodeRegisterRecord(foreign).call, "JA1ABC");
}

}  // namespace

}  // namespace krv
