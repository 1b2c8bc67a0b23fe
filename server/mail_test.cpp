// Tests of the mail intake: header lines, address splitting, the reading of
// a header block and the start of each message of an input mail file.
#include "server/mail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/text.h"
#include "testkit/scratch.h"
#include "testkit/server_context.h"

namespace krv {

namespace {

using testkit::ScratchDirTest;
using testkit::WriteFile;

// The six stored header values, for comparing whole outcomes.
using Header = testkit::StoredHeader;
using testkit::HeaderOf;

TEST(MailTest, ParseHeaderLine) {
  const Header old{"d", "i", "f", "t", "s", 'B'};
  struct Case {
    std::string line;
    Header expected;
  };
  const Case cases[] = {
      {"Date: 950307", {"950307", "i", "f", "t", "s", 'B'}},
      {"Message-ID: <12@JA1XYZ>", {"d", "<12@JA1XYZ>", "f", "t", "s", 'B'}},
      {"From: JA1ABC@JA1XYZ", {"d", "i", "JA1ABC@JA1XYZ", "t", "s", 'B'}},
      {"To: SERVER@JA1XYZ", {"d", "i", "f", "SERVER@JA1XYZ", "s", 'B'}},
      // The rest of the line is kept as it stands, blanks included.
      {"Subject:  two  blanks ", {"d", "i", "f", "t", " two  blanks ", 'B'}},
      {"X-msgtype: P", {"d", "i", "f", "t", "s", 'P'}},
      {"X-msgtype: Personal", {"d", "i", "f", "t", "s", 'P'}},
      {"X-msgtype: p", {"d", "i", "f", "t", "s", 'p'}},
      {"X-msgtype: ", {"d", "i", "f", "t", "s", 'X'}},
      {"X-msgtype:", {"d", "i", "f", "t", "s", 'X'}},
      // A non-empty beginning of a name sets that value empty; the order of
      // the names decides.
      {"From:", {"d", "i", "", "t", "s", 'B'}},
      {"F", {"d", "i", "", "t", "s", 'B'}},
      {"D", {"", "i", "f", "t", "s", 'B'}},
      {"T", {"d", "i", "f", "", "s", 'B'}},
      {"X", {"d", "i", "f", "t", "s", 'X'}},
      // Not recognised: other case, no blank before the value, other names.
      {"from: JA1ABC", old},
      {"From:JA1ABC", old},
      {"Received: x", old},
      {" ", old},
  };
  for (const Case& c : cases) {
    RunContext ctx;
    testkit::SetHeader(ctx.message.header, old);
    ParseHeaderLine(ctx.message.header, c.line);
    EXPECT_EQ(HeaderOf(ctx.message.header), c.expected) << "line «" << c.line << "»";
  }
}

TEST(MailTest, FromLineCallsignIsTheSenderTheHeaderGets) {
  // Every line ParseHeaderLine takes as "From" gives the sender a header
  // block of that line would have; every other line gives nothing.
  for (const std::string& line : std::vector<std::string>{
           "From: JA1ABC@JA1XYZ.#13", "From: JA1ABC", "From: ", "From:", "F", "Fr", "From: @X",
           "From:JA1ABC", "FROM: JA1ABC", "Date: 260101", "Subject: From: X", "", " From: X",
           std::string("From: A\0B@C", 12)}) {
    MessageHeader header;
    ParseHeaderLine(header, line);
    Text call;
    Text bbs;
    SplitAddress(header.msgFrom, call, bbs);
    Text fromLine;
    const bool taken = FromLineCallsign(line, fromLine);
    EXPECT_EQ(taken, PrefixMatch("From: ", line)) << line;
    if (taken) {
      EXPECT_EQ(fromLine.str(), call.str()) << line;
    }
  }
}

TEST(MailTest, SplitAddress) {
  struct Case {
    std::string address, call, bbs;
  };
  const Case cases[] = {
      {"JA1ABC@JA1XYZ.#13.JPN.AS", "JA1ABC", "JA1XYZ.#13.JPN.AS"},
      {"JA1ABC JA1XYZ", "JA1ABC", "JA1XYZ"},
      {"JA1ABC @ @JA1XYZ", "JA1ABC", "JA1XYZ"},
      {"JA1ABC", "JA1ABC", ""},
      {"JA1ABC@", "JA1ABC", ""},
      {" JA1ABC@JA1XYZ", "", "JA1ABC@JA1XYZ"},
      {"A@B @C ", "A", "B @C "},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    Text call = "old";
    Text bbs = "old";
    SplitAddress(c.address, call, bbs);
    EXPECT_EQ(call, c.call) << c.address;
    EXPECT_EQ(bbs, c.bbs) << c.address;
  }
}

// A fresh current directory for one test; the old one comes back after.
class MailFileTest : public ScratchDirTest {
 protected:
  void TearDown() override {
    ctx_.files.inputMail.Close();
    ScratchDirTest::TearDown();
  }
  void Open(const std::string& bytes) {
    WriteFile("MAIL.IN", bytes);
    ASSERT_EQ(ctx_.files.inputMail.Open("MAIL.IN"), 0);
  }
  // Every message as StartMessage finds them: its sender and body lines.
  std::vector<std::string> Messages() {
    std::vector<std::string> messages;
    while (StartMessage(ctx_.files.inputMail, ctx_.message.header)) {
      std::string body = ctx_.message.header.fromCall.str() + ":";
      while (!ctx_.files.inputMail.AtEnd()) {
        const std::string line = ctx_.files.inputMail.ReadLine();
        if (line == "/EX") break;
        body += "[" + line + "]";
      }
      messages.push_back(body);
    }
    return messages;
  }

  RunContext ctx_;
};

TEST_F(MailFileTest, ReadHeaderStopsAtEmptyLineAndSplits) {
  Open(
      "X-Unknown: 1\r\nFrom: JA1ABC@JA1XYZ.#13\r\n \r\nTo: SERVER@JA1XYZ\r\n"
      "X-msgtype: P\r\n\r\nbody\r\n/EX\r\n");
  ReadHeader(ctx_.files.inputMail, ctx_.message.header);
  EXPECT_EQ(ctx_.message.header.fromCall, "JA1ABC");
  EXPECT_EQ(ctx_.message.header.fromBbs, "JA1XYZ.#13");
  EXPECT_EQ(ctx_.message.header.toCall, "SERVER");
  EXPECT_EQ(ctx_.message.header.toBbs, "JA1XYZ");
  EXPECT_EQ(ctx_.message.header.msgType, 'P');
  EXPECT_EQ(ctx_.files.inputMail.ReadLine(), "body");  // a blank-only line did not end the block
}

TEST_F(MailFileTest, MissingHeadersKeepPreviousValues) {
  Open("From: A@X\r\nSubject: one\r\n\r\n/EX\r\nFrom: B@Y\r\n\r\n/EX\r\n");
  ASSERT_TRUE(StartMessage(ctx_.files.inputMail, ctx_.message.header));
  EXPECT_EQ(ctx_.files.inputMail.ReadLine(), "/EX");
  ASSERT_TRUE(StartMessage(ctx_.files.inputMail, ctx_.message.header));
  EXPECT_EQ(ctx_.message.header.fromCall, "B");
  EXPECT_EQ(ctx_.message.header.fromBbs, "Y");
  EXPECT_EQ(ctx_.message.header.msgSubject, "one");
}

TEST_F(MailFileTest, HeaderEndedByEndOfText) {
  Open("From: A@X\r\nTo: S@Y");
  ReadHeader(ctx_.files.inputMail, ctx_.message.header);
  EXPECT_EQ(ctx_.message.header.toCall, "S");
  EXPECT_TRUE(ctx_.files.inputMail.AtEnd());
}

TEST_F(MailFileTest, MessagesOfAFile) {
  struct Case {
    std::string bytes;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"", {}},
      {"From: A@X\r\n\r\nhi\r\n/EX\r\n", {"A:[hi]"}},
      // Line ends after the last "/EX" are no message.
      {"From: A@X\r\n\r\nhi\r\n/EX\r\n\r\n", {"A:[hi]"}},
      {"From: A@X\r\n\r\nhi\r\n/EX\n\n", {"A:[hi]"}},
      {"From: A@X\r\n\r\nhi\r\n/EX\r\n\r\n\r\n\n\r", {"A:[hi]"}},
      {"From: A@X\r\n\r\nhi\r\n/EX\r\n\r\n\r\n\x1a"
       "From: B@Y\r\n",
       {"A:[hi]"}},
      {"\r\n", {}},
      // So are lines of blanks and other bytes 1 to 32; a NUL is text.
      {"From: A@X\r\n\r\nhi\r\n/EX\r\n \r\n\t \r\n\x01", {"A:[hi]"}},
      {" \r\n   ", {}},
      {std::string("From: A@X\r\n\r\nhi\r\n/EX\r\n \0\r\n", 26), {"A:[hi]", "A:"}},
      // An empty line after "/EX" before more text is an empty header
      // block: the lines after it are the body of a message that keeps the
      // previous values.
      {"From: A@X\r\n\r\n/EX\r\n\r\nFrom: B@Y\r\n/EX\r\n", {"A:", "A:[From: B@Y]"}},
      // A body without "/EX" ends with the text.
      {"From: A@X\r\n\r\nhi", {"A:[hi]"}},
  };
  for (const Case& c : cases) {
    ctx_.files.inputMail.Close();
    ctx_.message.header.fromCall = "";
    Open(c.bytes);
    EXPECT_EQ(Messages(), c.expected) << c.bytes;
  }
}

}  // namespace

}  // namespace krv
