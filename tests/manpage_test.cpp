// The manual pages in docs/man render without a single groff warning, and
// man(1) shows each of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testkit/run.h"

namespace krv {

namespace {

// Picks the section 1 and 5 pages by the suffix after the last dot, so "krv-server.5" is taken
// while a name ending in ".1.gz" is skipped. The tests below loop over this list, so a new page is
// checked without being named here.
std::vector<std::string> ManPages() {
  const std::string dir = testkit::SourceDir() + "/docs/man";
  std::vector<std::string> pages;
  for (const std::string& name : testkit::ListDir(dir)) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) continue;
    const std::string section = name.substr(dot + 1);
    if (section == "1" || section == "5") pages.push_back(dir + "/" + name);
  }
  return pages;
}

TEST(ManPages, OurPagesAreAllThere) {
  std::vector<std::string> names;
  for (const std::string& page : ManPages()) names.push_back(page.substr(page.rfind('/') + 1));
  // Without these fixed names, the loops of the other tests would pass on an empty list.
  for (const char* expected :
       {"krv-server.1", "qormedit.1", "tailsift.1", "krv-otp.1", "krv-server.5"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  }
}

TEST(ManPages, GroffReportsNoWarnings) {
  const std::string groff = testkit::FindOnPath("groff");
  if (groff.empty()) GTEST_SKIP() << "groff is not installed";
  for (const std::string& page : ManPages()) {
    SCOPED_TRACE(page);
    testkit::RunOptions options;
    options.env["LC_ALL"] = "C.UTF-8";
    const testkit::RunResult result =
        testkit::Run(groff, {"-man", "-Tutf8", "-ww", "-z", page}, options);
    EXPECT_EQ(result.exitCode, 0);
    // groff can warn and still exit with 0, so stderr has to be empty too; -ww turns on all
    // warnings and -z drops the formatted page.
    EXPECT_EQ(result.err, "");
  }
}

TEST(ManPages, ManRendersEachPage) {
  const std::string man = testkit::FindOnPath("man");
  if (man.empty() || testkit::FindOnPath("groff").empty())
    GTEST_SKIP() << "man or groff is not installed";
  for (const std::string& page : ManPages()) {
    SCOPED_TRACE(page);
    testkit::RunOptions options;
    // MANPAGER takes precedence over PAGER; cat keeps an interactive pager from waiting for a key.
    options.env["MANPAGER"] = "cat";
    options.env["PAGER"] = "cat";
    options.env["MANWIDTH"] = "80";
    options.env["LC_ALL"] = "C.UTF-8";
    // -l reads the given path as a local file, so an installed page of the same name is not shown
    // instead.
    const testkit::RunResult result = testkit::Run(man, {"-l", page}, options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("NAME"), std::string::npos);
    EXPECT_NE(result.out.find("SEE ALSO"), std::string::npos);
  }
}

}  // namespace

}  // namespace krv
