// The cap on the replies of one message (LIMITS.SV): no message floods the
// channel or uses up the reply numbers. Past the cap the rest of the
// message is not carried out, one reply says so, the run ends 0 and goes on
// with the next message, which is answered as ever.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "testkit/run.h"

namespace krv {

namespace {

using testkit::CrLf;

const std::string kNotice = "Too many replies: the rest of your message was not carried out";

// Every reply names its message by its subject on its second line, and
// tells its kind by its third (the invoice's is "INVOICE").
struct Station : testkit::Station {
  explicit Station(const std::string& invoice) {
    config.defaultInvoice = invoice;
    config.log = "YES";
    AddFileDirectory('A', "files/", "Files");
    WriteConfig();
    for (const char* name : {"HELP.SV", "LIST.SV", "FILE.SV", "INFO.SV"})
      TextFile(name, {"SP $t", "Re: $S", name, "$C"});
    TextFile("INVOICE.SV", {"SP $t", "Re: $S", "INVOICE", "$C", "#END"});
    TextFile("VACATION.SV", {"SP $t", "Re: $S", "VACATION"});
    File("PROCESS.BAT", "cp \"$1\" spool/\n");
    for (int i = 1; i <= 5; ++i) File("files/F" + std::to_string(i) + ".TXT", "file\r\n");
  }

  static testkit::Message From(const std::string& call, const std::string& subject,
                               testkit::Lines body) {
    return {.from = call + "@JA1XYZ", .subject = subject, .body = std::move(body)};
  }

  // The replies in out/ by subject, each as its kind.
  std::map<std::string, std::vector<std::string>> Replies() const {
    std::map<std::string, std::vector<std::string>> replies;
    for (const std::string& name : testkit::ListDir(dir / "out")) {
      const testkit::Lines lines = testkit::LinesOf(Read("out/" + name));
      if (lines.size() < 3 || lines[1].rfind("Re: ", 0) != 0) continue;
      replies[lines[1].substr(4)].push_back(lines[2]);
    }
    return replies;
  }

  // The reply of `subject` that carries the notice.
  int NoticesFor(const std::string& subject) const {
    int notices = 0;
    for (const std::string& name : testkit::ListDir(dir / "out")) {
      const std::string text = Read("out/" + name);
      if (text.find("\r\nRe: " + subject + "\r\n") != std::string::npos &&
          text.find(kNotice) != std::string::npos)
        ++notices;
    }
    return notices;
  }
};

testkit::Lines Repeated(const std::string& line, int count) {
  return testkit::Lines(static_cast<std::size_t>(count), line);
}

// The flood of the field: 60,000 "W" lines used up the reply numbers and
// stopped the station (exit 17), 40,000 made 40,001 replies. Now each makes
// the default cap of 250 replies (its invoice counted), one notice, and the
// run goes on with the next messages, each answered once.
TEST(ReplyCap, AFloodOfCommandsMakesTheCapAndOneNotice) {
  const struct {
    const char* invoice;
    int lines;
    std::size_t files;  // of the flood message
  } cases[] = {{"NO", 60000, 251}, {"YES", 40000, 250}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("invoice ") + c.invoice + ", " + std::to_string(c.lines) + " lines");
    Station s(c.invoice);
    s.MailFile("fs.in",
               {Station::From("JA1FLD", "flood", Repeated("W", c.lines)),
                Station::From("JA1ONE", "one", {"H"}), Station::From("JA1TWO", "two", {"I"})});
    s.MailFile("vac.in", {Station::From("JA1VAC", "away", {"Hello."})});
    const testkit::RunResult r = s.Run({"-N"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_FALSE(s.Has("STOP.SV"));
    EXPECT_FALSE(s.Has("fs.in"));
    auto replies = s.Replies();
    EXPECT_EQ(replies["flood"].size(), c.files);
    EXPECT_EQ(s.NoticesFor("flood"), 1);
    const std::size_t extra = std::string(c.invoice) == "YES" ? 1 : 0;  // the invoice
    EXPECT_EQ(replies["one"].size(), 1 + extra);
    EXPECT_EQ(replies["two"].size(), 1 + extra);
    EXPECT_EQ(replies["away"], std::vector<std::string>{"VACATION"});
    EXPECT_NE(s.Read("LOG.SV").find("Reply limit of 250 reached"), std::string::npos);
    EXPECT_NE(r.err.find("JA1FLD: the message reached the limit of 250 replies"), std::string::npos)
        << r.err;
  }
}

// Each kind of reply counts against a small cap, and what the cap stops is
// left as a later request needs it: files still held stay held, and no
// file left in the spool goes to the next sender.
TEST(ReplyCap, EveryKindOfReplyCountsAndNothingIsLeftForOthers) {
  const struct {
    const char* name;
    const char* invoice;
    testkit::Lines body;
    std::vector<std::string> kinds;  // the replies of the message in the order made
    int stillHeld;                   // of the five held files of JA1CAP
  } cases[] = {
      {"help replies", "NO", Repeated("H", 5), {"HELP.SV", "HELP.SV", "HELP.SV", "INVOICE"}, 5},
      // The invoice is one of the three and carries the notice itself.
      {"with the invoice", "YES", Repeated("H", 5), {"INVOICE", "HELP.SV", "HELP.SV"}, 5},
      {"files mailed by one D", "NO", {"DA *.*"}, {"FILE.SV", "FILE.SV", "FILE.SV", "INVOICE"}, 5},
      {"held files sent by S", "NO", {"S 1 5"}, {"HELD", "HELD", "HELD", "INVOICE"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Station s(c.invoice);
    s.File("LIMITS.SV", CrLf({"; a small cap", "REPLIES_PER_MESSAGE 3"}));
    for (int i = 1; i <= 5; ++i)
      s.TextFile("hold/JA1CAP.00" + std::to_string(i), {"SP JA1CAP", "Re: cap", "HELD"});
    s.MailFile("fs.in", {Station::From("JA1CAP", "cap", c.body),
                         Station::From("JA1NXT", "next", {"DA F1.TXT"})});
    const testkit::RunResult r = s.Run({"-N"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto replies = s.Replies();
    EXPECT_EQ(replies["cap"], c.kinds);
    EXPECT_EQ(s.NoticesFor("cap"), 1);
    int held = 0;
    for (const std::string& name : testkit::ListDir(s.dir / "hold"))
      held += name.rfind("JA1CAP", 0) == 0;
    EXPECT_EQ(held, c.stillHeld);
    EXPECT_TRUE(testkit::ListDir(s.dir / "spool").empty());
    // The next sender gets the one file asked for, nothing the cap left.
    const std::size_t invoice = std::string(c.invoice) == "YES" ? 1 : 0;
    EXPECT_EQ(replies["next"].size(), 1 + invoice);
  }
}

}  // namespace

}  // namespace krv
