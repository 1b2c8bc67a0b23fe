// Nothing a run started writes into another user's spool: what PROCESS.BAT
// leaves running holds the station lock, so after a killed run the next one
// waits for it and says so; within a run, it ends with the batch file.
#include <gtest/gtest.h>

#include <string>

#include "testkit/run.h"

namespace krv {

namespace {

using testkit::CrLf;
using testkit::RunResult;

const std::string kWaitLine = "Waiting for another KRV-Server run...\n";

testkit::Message Request(const std::string& from, const std::string& line) {
  testkit::Message m;
  m.from = from;
  m.body = {line};
  return m;
}

// Every reply of the output directory, one after the other.
std::string AllReplies(const testkit::Station& s) {
  std::string all;
  for (const std::string& name : testkit::ListDir(s.dir / "out")) all += s.Read("out/" + name);
  return all;
}

// A file area of two files, A.TXT for the first user and B.TXT for the
// second, and templates that show only the appended file.
void LayOutTwoUsersFiles(testkit::Station& s) {
  s.AddFileDirectory('A', "files/", "Files");
  s.WriteConfig();
  s.File("files/A.TXT", CrLf({"first user's news"}));
  s.File("files/B.TXT", CrLf({"second user's file"}));
  for (const char* t : {"INVOICE.SV", "FILE.SV"}) s.File(t, CrLf({"#", "$C"}));
}

// The first run's PROCESS.BAT leaves a child behind that copies the first
// user's file into the spool a second later, and kills the server itself
// with SIGKILL while it runs. The second run, started at once for another
// user, has a batch file slow enough that the child's copy would land in
// its spool.
TEST(Orphan, ChildOfAKilledRunNeverReachesTheNextUser) {
  testkit::Station s;
  LayOutTwoUsersFiles(s);
  s.File("PROCESS.BAT",
         "exec >/dev/null 2>&1\n"
         "(sleep 1; cp \"$1\" spool/NEWS.TXT) &\n"
         "kill -KILL $PPID\n"
         "sleep 1\n");
  s.MailFile("fs.in", {Request("JA1ABC@JA1BBS", "DA A.TXT")});
  const RunResult killed = s.Run({"-N"});
  ASSERT_EQ(killed.exitCode, 128 + 9) << killed.out << killed.err;
  ASSERT_TRUE(testkit::ListDir(s.dir / "out").empty());

  s.File("PROCESS.BAT", "sleep 2\ncp \"$1\" spool/\n");
  s.MailFile("fs.in", {Request("JA2XYZ@JA2BBS", "DA B.TXT")});
  const RunResult next = s.Run({"-N"});
  EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
  EXPECT_EQ(next.out.rfind(kWaitLine, 0), 0u) << next.out;
  const std::string replies = AllReplies(s);
  EXPECT_NE(replies.find("second user's file"), std::string::npos) << replies;
  EXPECT_EQ(replies.find("first user's news"), std::string::npos) << replies;
  EXPECT_TRUE(testkit::ListDir(s.dir / "spool").empty());
}

// In one run, the first user's PROCESS.BAT leaves a child behind that
// copies that user's file into the spool a second after the batch file has
// ended, while the second user's batch file is still working.
TEST(Orphan, ChildOfABatchFileNeverReachesTheNextUserOfTheRun) {
  testkit::Station s;
  LayOutTwoUsersFiles(s);
  s.File("PROCESS.BAT",
         "case \"$1\" in\n"
         "  *A.TXT) (sleep 1; cp \"$1\" spool/NEWS.TXT) >/dev/null 2>&1 & ;;\n"
         "  *) sleep 2; cp \"$1\" spool/ ;;\n"
         "esac\n");
  s.MailFile("fs.in", {Request("JA1ABC@JA1BBS", "DA A.TXT"), Request("JA2XYZ@JA2BBS", "DA B.TXT")});
  const RunResult r = s.Run({"-N"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find(kWaitLine), std::string::npos) << r.out;
  const std::string replies = AllReplies(s);
  EXPECT_NE(replies.find("second user's file"), std::string::npos) << replies;
  EXPECT_EQ(replies.find("first user's news"), std::string::npos) << replies;
  EXPECT_TRUE(testkit::ListDir(s.dir / "spool").empty());
}

}  // namespace

}  // namespace krv
