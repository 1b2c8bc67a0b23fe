// Tests of the glue to the BBS: both conversions on literal samples of the
// BBS's files, and the two file moves with their locks and set-aside paths.
#include "bbs/fbb_convert.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bbs/fbb_glue.h"
#include "platform/lock_file.h"
#include "testkit/scratch.h"
#include "testkit/text.h"

namespace krv {

namespace {

using testkit::CrLf;
using testkit::Exists;
using testkit::ReadFile;
using testkit::ScratchDir;

// The fingerprint an export journal gives the bytes it moved (64-bit FNV-1a).
const std::vector<std::string> kSenders = {"JA1SRV", "JA1VAC"};

// The identity a journal records of a file: device, inode and size.
std::string Identity(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
         std::to_string(st.st_size);
}

std::string MovedPrint(const std::string& bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return std::to_string(hash);
}

std::string Lf(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\n";
  return bytes;
}

// The message of the BBS's forward file exactly as the BBS writes it.
const std::vector<std::string> kHelpRequest = {
    "SP JA1SRV @ JA1SRV < JA1ABC $102_JA1XYZ",
    "HELP",
    "R:261220/0217Z @:JA1XYZ.#13.JPN.AS #:102 [Tokyo] $:102_JA1XYZ",
    "",
    "From: JA1ABC@JA1XYZ.#13.JPN.AS",
    "To  : JA1SRV@JA1SRV",
    "",
    "Please send the help file.",
    "/EX",
};
const std::vector<std::string> kHelpRequestConverted = {
    "Date: 261220/0217Z",
    "Message-ID: 102_JA1XYZ",
    "X-msgtype: P",
    "From: JA1ABC@JA1XYZ.#13.JPN.AS",
    "To: JA1SRV@JA1SRV",
    "Subject: HELP",
    "",
    "Please send the help file.",
    "/EX",
};

// A bulletin relayed by two BBSs: the first R: line is the newest one.
const std::vector<std::string> kBulletin = {
    "SB ALL @ JA1SRV < JA1DEF $7788_JA2BBS",
    "News of the week",
    "R:261221/1105Z @:JA1XYZ.#13.JPN.AS #:110 [Tokyo] $:7788_JA2BBS",
    "R:261221/1050Z @:JA2BBS.#27.JPN.AS #:7788",
    "",
    "From: JA1DEF@JA2BBS.#27.JPN.AS",
    "To  : ALL@JA1SRV",
    "",
    "W",
    "",
    "H",
    "/EX",
};

std::vector<std::string> Converted(const std::vector<std::string>& lines) {
  const std::vector<fbb::ForwardMessage> messages = fbb::SplitForwardFile(CrLf(lines));
  EXPECT_EQ(messages.size(), 1u);
  if (messages.empty()) return {};
  const fbb::Conversion conversion = fbb::ConvertMessage(messages[0]);
  EXPECT_TRUE(conversion.ok) << conversion.reason;
  return conversion.lines;
}

TEST(SplitLines, EveryLineEndOfTheServersReader) {
  const struct {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\rb", {"a", "b"}},  // a lone CR ends a line, as in the server
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"\n", {""}},
      {"", {}},
      {std::string("x\0y\n", 4), {std::string("x\0y", 3)}},
  };
  for (const auto& c : cases) EXPECT_EQ(fbb::SplitLines(c.bytes), c.lines) << c.bytes;
}

TEST(ConvertMessage, TheBbsSampleInCrLfAndLf) {
  EXPECT_EQ(Converted(kHelpRequest), kHelpRequestConverted);
  const std::vector<fbb::ForwardMessage> lf = fbb::SplitForwardFile(Lf(kHelpRequest));
  ASSERT_EQ(lf.size(), 1u);
  EXPECT_EQ(fbb::ConvertMessage(lf[0]).lines, kHelpRequestConverted);
  EXPECT_EQ(lf[0].raw, Lf(kHelpRequest));  // kept byte for byte
}

TEST(ConvertMessage, BulletinAndTraffic) {
  EXPECT_EQ(Converted(kBulletin), (std::vector<std::string>{
                                      "Date: 261221/1105Z",
                                      "Message-ID: 7788_JA2BBS",
                                      "X-msgtype: B",
                                      "From: JA1DEF@JA2BBS.#27.JPN.AS",
                                      "To: ALL@JA1SRV",
                                      "Subject: News of the week",
                                      "",
                                      "W",
                                      "",
                                      "H",
                                      "/EX",
                                  }));
  // Traffic, without bid and without routing line: every header is still
  // written, empty, so that nothing of the message before carries over.
  EXPECT_EQ(
      Converted({"ST 12345 @ NTSXX < JA1ABC", "QTC", "", "From: JA1ABC@JA1XYZ",
                 "To  : 12345@JA1SRV", "", "text", "/EX"}),
      (std::vector<std::string>{"Date: ", "Message-ID: ", "X-msgtype: T", "From: JA1ABC@JA1XYZ",
                                "To: 12345@JA1SRV", "Subject: QTC", "", "text", "/EX"}));
}

TEST(SplitForwardFile, SeveralMessagesAndTheirBoundaries) {
  std::vector<std::string> file = kHelpRequest;
  file.push_back("");  // empty lines between messages belong to none
  file.insert(file.end(), kBulletin.begin(), kBulletin.end());
  const std::vector<fbb::ForwardMessage> messages = fbb::SplitForwardFile(CrLf(file));
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(fbb::ConvertMessage(messages[0]).lines, kHelpRequestConverted);
  EXPECT_EQ(fbb::ConvertMessage(messages[1]).lines[2], "X-msgtype: B");
  EXPECT_EQ(messages[1].raw, CrLf(kBulletin));

  // Only a line that is exactly "/EX" ends a message.
  const auto one = fbb::SplitForwardFile(
      Lf({"SP A < B", "t", "", "From: B@X", "To  : A@A", "", "/ex", "/EXIT", " /EX", "/EX"}));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(fbb::ConvertMessage(one[0]).lines,
            (std::vector<std::string>{"Date: ", "Message-ID: ", "X-msgtype: P", "From: B@X",
                                      "To: A@A", "Subject: t", "", "/ex", "/EXIT", " /EX", "/EX"}));

  // A message cut off at the end of the file is still one, incomplete.
  const auto cut = fbb::SplitForwardFile(CrLf(kHelpRequest) + "SP JA1SRV < JA1ABC\r\nW");
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_FALSE(cut[1].complete);
  EXPECT_EQ(cut[1].raw, "SP JA1SRV < JA1ABC\r\nW");
  EXPECT_TRUE(fbb::SplitForwardFile("\r\n\n").empty());
}

TEST(ConvertMessage, RefusesWhatItCannotMapSafely) {
  auto with = [](std::size_t index, const std::string& line) {
    std::vector<std::string> lines = kHelpRequest;
    lines[index] = line;
    return CrLf(lines);
  };
  std::vector<std::string> noBlock = {
      kHelpRequest[0], kHelpRequest[1], kHelpRequest[2], "", "Please send the help file.", "/EX"};
  const struct {
    std::string bytes;
    std::string reason;
  } cases[] = {
      {CrLf(noBlock), "no From:/To block"},
      {with(5, "Subject: x"), "no From:/To block"},
      {CrLf({"SP JA1SRV", "/EX"}), "no title line"},
      {with(0, "SX JA1SRV < JA1ABC"), "no SP, SB or ST command"},
      {with(0, "SP"), "no SP, SB or ST command"},
      {with(4, "From: JA1ABC @ JA1XYZ < SYSOP"), "From address"},
      {with(5, "To  : JA1SRV\t@JA1SRV"), "To address"},
      {with(7, "text \x1a more"), "Ctrl-Z"},
      {"SP JA1SRV < JA1ABC\r\nW\r\n", "incomplete"},
  };
  for (const auto& c : cases) {
    const auto messages = fbb::SplitForwardFile(c.bytes);
    ASSERT_EQ(messages.size(), 1u) << c.bytes;
    const fbb::Conversion conversion = fbb::ConvertMessage(messages[0]);
    EXPECT_FALSE(conversion.ok) << c.bytes;
    EXPECT_NE(conversion.reason.find(c.reason), std::string::npos) << conversion.reason;
    EXPECT_TRUE(conversion.lines.empty());
  }
}

TEST(RoutingDate, StampsOfTheRoutingLine) {
  const struct {
    const char* stamp;
    const char* date;
  } cases[] = {
      {"261220/0217Z", "261220/0217Z"},
      {"000101/0000Z", "000101/0000Z"},
      {"991231/2359Z", "991231/2359Z"},
      {"261320/0217Z", ""},
      {"261200/0217Z", ""},
      {"261220/2417Z", ""},
      {"261220/0260Z", ""},
      {"261220/0217", ""},
      {"26122/00217Z", ""},
      {"2612a0/0217Z", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fbb::RoutingDate(c.stamp), c.date) << c.stamp;
}

TEST(ImportOrder, RepliesInTheOrderTheServerMadeThemThenTheFailureReport) {
  EXPECT_EQ(fbb::ImportOrder({"SYSOP.000", "server.1000", "LOG.SV", "server.010", "server.999",
                              "server.002", "SERVER.003", "server.", "server.1a", "server.1-2",
                              "server.0-", "server.001"}),
            (std::vector<std::string>{"server.001", "server.002", "SERVER.003", "server.010",
                                      "server.999", "server.1000", "SYSOP.000"}));
  EXPECT_EQ(fbb::ImportOrder({"server.01", "server.001"}),
            (std::vector<std::string>{"server.001", "server.01"}));
  // Past 32767 the server goes on from -32768 (named "32768": five digits
  // leave no room for the sign), to "-10", "0-9" ... "0-1", then from 1.
  const struct {
    std::vector<std::string> names;
    std::vector<std::string> order;
  } wraps[] = {
      {{"server.0-9", "server.32767", "server.-10", "server.32768", "server.32766"},
       {"server.32766", "server.32767", "server.32768", "server.-10", "server.0-9"}},
      {{"server.002", "server.0-1", "server.001", "server.-9999", "server.0-2"},
       {"server.-9999", "server.0-2", "server.0-1", "server.001", "server.002"}},
      {{"server.0-9"}, {"server.0-9"}},
  };
  for (const auto& c : wraps) EXPECT_EQ(fbb::ImportOrder(c.names), c.order);
  std::uint16_t number = 0;
  ASSERT_TRUE(fbb::ReplyNumber("server.0-9", number));
  EXPECT_EQ(number, 65527);
  ASSERT_TRUE(fbb::ReplyNumber("SERVER.-10", number));
  EXPECT_EQ(number, 65526);
  ASSERT_TRUE(fbb::ReplyNumber("server.32768", number));
  EXPECT_EQ(number, 32768);
}

// The lines of mail.in as the BBS reads them: split at LF (a CR before it is
// dropped), each line in pieces of 79 bytes.
std::vector<std::string> BbsPieces(const std::string& bytes) {
  std::vector<std::string> pieces;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t lf = bytes.find('\n', at);
    if (lf == std::string::npos) lf = bytes.size();
    std::string line = bytes.substr(at, lf - at);
    if (!line.empty() && line.back() == '\r' && lf < bytes.size()) line.pop_back();
    for (std::size_t p = 0; p < line.size(); p += 79) pieces.push_back(line.substr(p, 79));
    if (line.empty()) pieces.emplace_back();
    at = lf + 1;
  }
  return pieces;
}

bool IsEndPiece(const std::string& piece) {
  return piece.size() >= 3 && piece[0] == '/' && (piece[1] == 'E' || piece[1] == 'e') &&
         (piece[2] == 'X' || piece[2] == 'x');
}

// The BBS reads `bytes` as whole messages and nothing between or after them:
// no piece begins with "/" (its end markers "/EX" and "/AB", and its
// commands) but the last "/EX" of each message. The number of messages.
std::size_t ExpectWholeMessages(const std::string& bytes) {
  const std::vector<std::string> pieces = BbsPieces(bytes);
  std::size_t messages = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].empty() || pieces[i][0] != '/') continue;
    EXPECT_TRUE(IsEndPiece(pieces[i])) << "piece " << i << " \"" << pieces[i] << "\" of\n" << bytes;
    EXPECT_TRUE(i + 1 == pieces.size() || pieces[i + 1].rfind("SP ", 0) == 0)
        << "piece " << i << " \"" << pieces[i] << "\" ends no message of\n"
        << bytes;
    ++messages;
  }
  EXPECT_TRUE(!pieces.empty() && IsEndPiece(pieces.back())) << bytes;
  return messages;
}

void ExpectOneWholeMessage(const std::string& bytes) {
  EXPECT_EQ(ExpectWholeMessages(bytes), 1u) << bytes;
}

TEST(PrepareReply, TextTheBbsWouldReadAsAnEndGetsABlankAndIsDelivered) {
  const std::string a79(79, 'a');
  const std::string b158(158, 'b');
  const std::string head = "SP JA1ABC @ JA1XYZ < JA1SRV\r\nRe: W (results)\r\n";
  const struct {
    std::string body;      // the lines between the title and the end
    std::string expected;  // the same lines as handed over
    int defused;
  } cases[] = {
      {"text\r\n", "text\r\n", 0},
      {"/ex\r\nrest\r\n", " /ex\r\nrest\r\n", 1},
      {"/Exit now\r\n", " /Exit now\r\n", 1},
      {" /EX\r\n/E\r\nEX/EX\r\n", " /EX\r\n /E\r\nEX/EX\r\n", 1},
      {"/AB\r\nSP JA1QQQ < JA1SOP\r\n", " /AB\r\nSP JA1QQQ < JA1SOP\r\n", 1},
      {"/ab: text\r\n/ABORT\r\n/\r\n", " /ab: text\r\n /ABORT\r\n /\r\n", 3},
      {a79 + "/EX\r\nSP JA1QQQ < JA1SOP\r\n", a79 + " /EX\r\nSP JA1QQQ < JA1SOP\r\n", 1},
      {a79 + "/ex", a79 + " /ex", 1},  // LF lines and the last line end kept as they were
      {b158 + "/EX more\r\n", b158 + " /EX more\r\n", 1},
      {a79 + "/EX" + std::string(75, 'a') + "/eX\r\n",
       a79 + " /EX" + std::string(75, 'a') + " /eX\r\n", 2},
      // The blank moves the rest on: a "/EX" one byte before a piece start
      // now begins the next piece and gets its own blank.
      {"/EX" + std::string(75, 'c') + "/EX\r\n", " /EX" + std::string(75, 'c') + " /EX\r\n", 2},
      {std::string(76, 'd') + "/EX\r\n", std::string(76, 'd') + "/EX\r\n", 0},  // 79 bytes
      {a79 + "/\r\n", a79 + " /\r\n", 1},                                       // 80 bytes
      {b158 + "/aB\r\n", b158 + " /aB\r\n", 1},
      {std::string(78, 'e') + "/EX\r\n", std::string(78, 'e') + "/EX\r\n", 0},
      // A lone CR is an ordinary byte to the BBS, no line end.
      {"line\r/EX\r\n", "line\r/EX\r\n", 0},
      {std::string("nul\0/EX\x1a\r\n", 10), std::string("nul\0/EX\x1a\r\n", 10), 0},
  };
  for (const auto& c : cases) {
    std::string bytes = head + c.body;
    if (!c.body.empty() && c.body.back() != '\n') bytes += "\n";
    const fbb::PreparedReply reply = fbb::PrepareReply(bytes + "/EX\r\n");
    std::string expected = head + c.expected;
    if (!c.expected.empty() && c.expected.back() != '\n') expected += "\n";
    EXPECT_EQ(reply.problem, "") << c.body;
    EXPECT_EQ(reply.bytes, expected + "/EX\r\n") << c.body;
    EXPECT_EQ(reply.defused, c.defused) << c.body;
    ExpectOneWholeMessage(reply.bytes);
  }
}

TEST(PrepareReply, NoPlaceOfALineLetsTheBbsEndTheMessage) {
  // The BBS's end markers and any other "/" at every byte of a long inner
  // line, and of a title line as long.
  for (const std::string marker : {"/EX", "/ab", "/ABORT", "/AB: text", "/KI 1", "/"}) {
    for (std::size_t at = 0; at < 250; ++at) {
      const std::string line = std::string(at, 'x') + marker + std::string(at % 7, 'y');
      for (const std::string& bytes :
           {CrLf({"SP A < B", "title", line, "/EX"}), CrLf({"SP A < B", line, "/EX"})}) {
        const fbb::PreparedReply reply = fbb::PrepareReply(bytes);
        ASSERT_EQ(reply.problem, "");
        ExpectOneWholeMessage(reply.bytes);
        // Delivered whole: nothing but blanks added.
        auto withoutBlanks = [](std::string text) {
          std::erase(text, ' ');
          return text;
        };
        EXPECT_EQ(withoutBlanks(reply.bytes), withoutBlanks(bytes));
        EXPECT_EQ(reply.bytes.size(), bytes.size() + static_cast<std::size_t>(reply.defused));
        EXPECT_EQ(reply.bytes.substr(0, 10), "SP A < B\r\n");
      }
    }
  }
  // The end line keeps its first piece only: the BBS would read the rest as
  // commands after the message.
  const std::string tail = "/EX" + std::string(76, 'h') + "SP JA1QQQ < JA1SOP";
  const fbb::PreparedReply end = fbb::PrepareReply(CrLf({"SP A", "s", "text", tail}));
  EXPECT_EQ(end.bytes, CrLf({"SP A", "s", "text", tail.substr(0, 79)}));
  ExpectOneWholeMessage(end.bytes);
}

TEST(PrepareReply, HoldsBackWhatIsNoWholeMessage) {
  const struct {
    std::string bytes;
    std::string problem;
  } cases[] = {
      {CrLf({"SP A", "s", "text"}), "last line is not /EX"},
      {CrLf({"SP A", "s", "/EX", ""}), "last line is not /EX"},
      {"SP A\r\ns\r\ntext\r/EX", "last line is not /EX"},
      {"", "empty"},
  };
  for (const auto& c : cases) {
    const fbb::PreparedReply reply = fbb::PrepareReply(c.bytes);
    EXPECT_NE(reply.problem.find(c.problem), std::string::npos)
        << c.bytes << " -> " << reply.problem;
    EXPECT_EQ(reply.bytes, "");
  }
  EXPECT_EQ(fbb::PrepareReply("SP SYSOP\r\nsubject\r\n/EX").bytes, "SP SYSOP\r\nsubject\r\n/EX");
}

TEST(LockFileName, ExtensionReplacedOrAdded) {
  const struct {
    const char* name;
    const char* lock;
  } cases[] = {
      {"/var/out/ja1srv.txt", "/var/out/ja1srv.lck"},
      {"mail.in", "mail.lck"},
      {"fwd/ja1srv", "fwd/ja1srv.lck"},
      {"a.b/c", "a.b/c.lck"},
      {"dir\\x.tar.gz", "dir\\x.lck"},
      {"out/.hidden", "out/.hidden.lck"},
  };
  for (const auto& c : cases) EXPECT_EQ(fbb::LockFileName(c.name), c.lock) << c.name;
}

TEST(BbsLock, WaitsForTheOtherProgramThenGivesUp) {
  ScratchDir dir;
  const std::string name = dir / "mail.lck";
  fbb::BbsLock lock;
  ASSERT_EQ(lock.Take(name, {0, 10}), 0);
  EXPECT_TRUE(lock.Held());
  EXPECT_TRUE(Exists(name));
  fbb::BbsLock other;
  EXPECT_EQ(other.Take(name, {50, 10}), EEXIST);  // held (by us): busy
  EXPECT_FALSE(other.Held());
  lock.Release();
  EXPECT_FALSE(Exists(name));

  // The other program lets go while we wait.
  dir.Write("mail.lck", "");
  std::thread program([&name] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::filesystem::remove(name);
  });
  EXPECT_EQ(lock.Take(name, {5000, 10}), 0);
  program.join();
  EXPECT_TRUE(Exists(name));
  {
    fbb::BbsLock scoped;
    ASSERT_EQ(scoped.Take(dir / "ja1srv.lck", {0, 10}), 0);
  }
  EXPECT_FALSE(Exists(dir / "ja1srv.lck"));  // gone with its holder
  lock.Release();
  EXPECT_FALSE(Exists(name));
  EXPECT_EQ(lock.Take(dir / "missing/mail.lck", {0, 10}), ENOENT);
}

TEST(ExportForwardFile, ConvertsAppendsSetsAsideAndEmpties) {
  ScratchDir dir;
  fbb::BbsLock lock;
  const std::string bad = CrLf({"SP JA1SRV < JA1BAD $1_X", "no block", "/EX"});
  const std::string forward =
      dir.Write("ja1srv.txt", CrLf(kHelpRequest) + bad + Lf(kBulletin) + "SP JA1SRV\r\ncut");
  const std::string input = dir.Write("fileserv.in", "earlier\r\n");

  const fbb::MoveReport outcome = fbb::ExportForwardFile(forward, input, {1000, 10}, lock);
  EXPECT_EQ(outcome.exitCode, fbb::kExitSetAside);
  std::string expected = "earlier\r\n" + CrLf(kHelpRequestConverted);
  expected += CrLf(fbb::ConvertMessage(fbb::SplitForwardFile(Lf(kBulletin))[0]).lines);
  EXPECT_EQ(ReadFile(input), expected);
  // The rejects as they stood, each ending with a line end.
  EXPECT_EQ(ReadFile(forward + ".rej"), bad + "SP JA1SRV\r\ncut\r\n");
  EXPECT_TRUE(Exists(forward));
  EXPECT_EQ(ReadFile(forward), "");
  EXPECT_FALSE(Exists(dir / "ja1srv.lck"));
  EXPECT_FALSE(Exists(input + ".tmp"));
  ASSERT_EQ(outcome.lines.size(), 3u);
  EXPECT_NE(outcome.lines[0].find("message 2 of " + forward + " is kept in " + forward + ".rej"),
            std::string::npos);
  EXPECT_NE(outcome.lines[1].find("message 4"), std::string::npos);
  EXPECT_NE(outcome.lines[2].find("2 message(s)"), std::string::npos);

  // The next export appends to the reject file and creates a missing input.
  dir.Write("ja1srv.txt", bad + CrLf(kHelpRequest));
  std::filesystem::remove(input);
  EXPECT_EQ(fbb::ExportForwardFile(forward, input, {1000, 10}, lock).exitCode, fbb::kExitSetAside);
  EXPECT_EQ(ReadFile(forward + ".rej"), bad + "SP JA1SRV\r\ncut\r\n" + bad);
  EXPECT_EQ(ReadFile(input), CrLf(kHelpRequestConverted));

  // An input file cut inside its last line: the first message appended
  // still starts a line of its own.
  dir.Write("ja1srv.txt", CrLf(kHelpRequest));
  dir.Write("fileserv.in", "/EX");
  EXPECT_EQ(fbb::ExportForwardFile(forward, input, {1000, 10}, lock).exitCode, fbb::kExitOk);
  EXPECT_EQ(ReadFile(input), "/EX\r\n" + CrLf(kHelpRequestConverted));
}

TEST(ExportForwardFile, NothingToDoAndNothingLost) {
  ScratchDir dir;
  fbb::BbsLock lock;
  const std::string forward = dir / "ja1vac.txt";
  const std::string input = dir / "vacation.in";
  // No forward file, or an empty one: nothing is written.
  EXPECT_EQ(fbb::ExportForwardFile(forward, input, {0, 10}, lock).exitCode, fbb::kExitOk);
  dir.Write("ja1vac.txt", "");
  EXPECT_EQ(fbb::ExportForwardFile(forward, input, {0, 10}, lock).exitCode, fbb::kExitOk);
  EXPECT_FALSE(Exists(input));

  // The BBS holds the lock: after the wait nothing has moved.
  dir.Write("ja1vac.txt", CrLf(kHelpRequest));
  dir.Write("ja1vac.lck", "");
  const fbb::MoveReport busy = fbb::ExportForwardFile(forward, input, {30, 10}, lock);
  EXPECT_EQ(busy.exitCode, fbb::kExitLockBusy);
  ASSERT_EQ(busy.lines.size(), 1u);
  EXPECT_NE(busy.lines[0].find("ja1vac.lck still exists"), std::string::npos);
  EXPECT_EQ(ReadFile(forward), CrLf(kHelpRequest));
  EXPECT_FALSE(Exists(input));
  EXPECT_TRUE(Exists(dir / "ja1vac.lck"));  // not ours to remove
  std::filesystem::remove(dir / "ja1vac.lck");

  // An input file that cannot be written keeps the messages in the forward file.
  dir.Write("vacation.in", "", 0444);
  const fbb::MoveReport readOnly = fbb::ExportForwardFile(forward, input, {0, 10}, lock);
  EXPECT_EQ(readOnly.exitCode, fbb::kExitFileError);
  EXPECT_EQ(ReadFile(forward), CrLf(kHelpRequest));
  EXPECT_EQ(ReadFile(input), "");
  EXPECT_FALSE(Exists(input + ".tmp"));
  EXPECT_FALSE(Exists(dir / "ja1vac.lck"));
}

TEST(ImportReplies, HandsOverInNumberOrderMadeHarmlessAndHoldsBackTheIncomplete) {
  ScratchDir dir;
  fbb::BbsLock lock;
  std::filesystem::create_directory(dir / "out");
  const std::string second = CrLf({"SP JA1ABC @ JA1XYZ < JA1SRV", "Re: W", "list", "/EX"});
  const std::string first = Lf({"SP JA1ABC @ JA1XYZ < JA1VAC", "Re: hi", "away", "/EX"});
  const std::string report = "SP SYSOP\r\nKRV-Server is something wrong.\r\n/EX";
  const std::string cut = CrLf({"SP JA1ABC @ JA1XYZ < JA1SRV", "File X", "/ex", "more", "/EX"});
  dir.Write("out/server.010", second);
  dir.Write("out/server.009", first);
  dir.Write("out/SYSOP.000", report);
  dir.Write("out/server.005", cut);
  dir.Write("out/LOG.SV", "not a reply");
  const std::string mailIn = dir.Write("mail.in", "SP EARLIER\r\nx\r\n/EX\r\n");

  const std::string incomplete = CrLf({"SP JA1ABC", "File Y", "text"});
  dir.Write("out/server.004", incomplete);

  const fbb::MoveReport outcome =
      fbb::ImportReplies(dir / "out", mailIn, kSenders, {1000, 10}, lock);
  EXPECT_EQ(outcome.exitCode, fbb::kExitSetAside);
  // The reply with an inner "/ex" goes, made harmless.
  EXPECT_EQ(ReadFile(mailIn),
            "SP EARLIER\r\nx\r\n/EX\r\n" +
                CrLf({"SP JA1ABC @ JA1XYZ < JA1SRV", "File X", " /ex", "more", "/EX"}) + first +
                second + report + "\r\n");
  EXPECT_FALSE(Exists(dir / "out/server.005"));
  EXPECT_FALSE(Exists(dir / "out/server.009"));
  EXPECT_FALSE(Exists(dir / "out/server.010"));
  EXPECT_FALSE(Exists(dir / "out/SYSOP.000"));
  EXPECT_EQ(ReadFile(dir / "out/server.004"), incomplete);  // held back in place
  EXPECT_TRUE(Exists(dir / "out/LOG.SV"));
  EXPECT_FALSE(Exists(dir / "mail.lck"));
  ASSERT_EQ(outcome.lines.size(), 3u);
  EXPECT_NE(outcome.lines[0].find("server.004 is held back"), std::string::npos);
  EXPECT_NE(outcome.lines[1].find("server.005: a blank was put before 1 piece(s)"),
            std::string::npos);
  EXPECT_NE(outcome.lines[2].find("4 file(s)"), std::string::npos);

  // Nothing held back: the round is clean.
  std::filesystem::remove(dir / "out/server.004");
  dir.Write("out/server.006", cut);
  EXPECT_EQ(fbb::ImportReplies(dir / "out", mailIn, kSenders, {1000, 10}, lock).exitCode,
            fbb::kExitOk);
  EXPECT_FALSE(Exists(dir / "out/server.006"));

  // A missing mail.in is created; the directory may end with "/".
  std::filesystem::remove(mailIn);
  dir.Write("out/server.001", first);
  EXPECT_EQ(fbb::ImportReplies(dir / "out/", mailIn, kSenders, {1000, 10}, lock).exitCode,
            fbb::kExitOk);
  EXPECT_EQ(ReadFile(mailIn), first);
}

// Replies whose lines hold the BBS's end markers and other "/" pieces at a
// line's start and at bytes 80 and 159, numbered past the server's wrap,
// appended to a mail.in that another program left without a final line end:
// each arrives as one whole message after the one already there.
TEST(ImportReplies, NoReplyLineBecomesAnEndOrACommandOfTheBbs) {
  ScratchDir dir;
  fbb::BbsLock lock;
  std::filesystem::create_directory(dir / "out");
  const std::string markers[] = {"/AB", "/ab:", "/ABORT", "/EX", "/x anything", "/"};
  const std::string names[] = {"server.32767", "server.32768", "server.-10",
                               "server.0-9",   "server.0-1",   "server.001"};
  std::vector<std::string> expectedOrder;
  for (std::size_t i = 0; i < std::size(markers); ++i) {
    const std::string& m = markers[i];
    const std::string reply =
        CrLf({"SP JA1ABC @ JA1XYZ < JA1SRV", "Re: " + std::to_string(i), m, "SP JA1QQQ < JA1SOP",
              std::string(79, 'a') + m, std::string(158, 'b') + m + " tail", "/EX"});
    dir.Write("out/" + names[i], reply);
    expectedOrder.push_back("Re: " + std::to_string(i));
  }
  const std::string earlier = "SP EARLIER\r\nx\r\n/EX";  // no line end after it
  const std::string mailIn = dir.Write("mail.in", earlier);

  const fbb::MoveReport outcome =
      fbb::ImportReplies(dir / "out", mailIn, kSenders, {1000, 10}, lock);
  EXPECT_EQ(outcome.exitCode, fbb::kExitOk);
  const std::string text = ReadFile(mailIn);
  EXPECT_EQ(text.substr(0, earlier.size() + 2), earlier + "\r\n");
  EXPECT_EQ(ExpectWholeMessages(text), 1 + std::size(markers));
  std::size_t at = 0;
  for (const std::string& title : expectedOrder) {  // in the order the server made them
    at = text.find("\r\n" + title + "\r\n", at);
    ASSERT_NE(at, std::string::npos) << title << " missing or out of order in\n" << text;
  }
  for (const std::string& name : names) EXPECT_FALSE(Exists(dir / ("out/" + name))) << name;
  EXPECT_EQ(std::count(text.begin(), text.end(), '/'), 1 + 4 * std::size(markers));
}

// Every way a move can end gives its lock back, the failures included.
TEST(FileMoves, EveryEndReleasesTheLock) {
  ScratchDir dir;
  fbb::BbsLock lock;
  std::filesystem::create_directory(dir / "out");
  const std::string forward = dir / "ja1srv.txt";
  const std::string input = dir / "fileserv.in";
  const std::string mailIn = dir / "mail.in";
  auto exportCode = [&] { return fbb::ExportForwardFile(forward, input, {0, 10}, lock).exitCode; };

  EXPECT_EQ(exportCode(), fbb::kExitOk);  // no forward file
  EXPECT_FALSE(Exists(dir / "ja1srv.lck"));
  // The BBS's own forward file need not be writable: it is replaced, not
  // written.
  dir.Write("ja1srv.txt", CrLf(kHelpRequest), 0444);
  EXPECT_EQ(exportCode(), fbb::kExitOk);
  EXPECT_EQ(ReadFile(forward), "");
  EXPECT_FALSE(Exists(dir / "ja1srv.lck"));
  dir.Write("ja1srv.txt", CrLf({"SP JA1SRV < JA1BAD $1_X", "no block", "/EX"}), 0644);
  dir.Write("ja1srv.txt.rej", "", 0444);  // the reject cannot be kept
  EXPECT_EQ(exportCode(), fbb::kExitFileError);
  EXPECT_FALSE(Exists(dir / "ja1srv.lck"));

  dir.Write("out/server.001", CrLf({"SP JA1ABC @ JA1XYZ < JA1SRV", "s", "/EX"}));
  dir.Write("mail.in", "", 0444);  // the BBS's import file cannot be written
  EXPECT_EQ(fbb::ImportReplies(dir / "out", mailIn, kSenders, {0, 10}, lock).exitCode,
            fbb::kExitFileError);
  EXPECT_TRUE(Exists(dir / "out/server.001"));
  EXPECT_FALSE(Exists(dir / "mail.lck"));
}

TEST(ImportReplies, LeavesEverythingWhileTheBbsImports) {
  ScratchDir dir;
  fbb::BbsLock lock;
  std::filesystem::create_directory(dir / "out");
  const std::string reply = CrLf({"SP JA1ABC @ JA1XYZ < JA1SRV", "s", "/EX"});
  dir.Write("out/server.001", reply);
  dir.Write("mail.lck", "");
  const fbb::MoveReport busy =
      fbb::ImportReplies(dir / "out", dir / "mail.in", kSenders, {30, 10}, lock);
  EXPECT_EQ(busy.exitCode, fbb::kExitLockBusy);
  EXPECT_EQ(ReadFile(dir / "out/server.001"), reply);
  EXPECT_FALSE(Exists(dir / "mail.in"));
  EXPECT_TRUE(Exists(dir / "mail.lck"));
  // An empty or missing output directory is nothing to do.
  EXPECT_EQ(fbb::ImportReplies(dir / "none", dir / "mail.in", kSenders, {0, 10}, lock).exitCode,
            fbb::kExitOk);
}

// A move that a kill ended is finished or undone by the next one, from its
// journal: what had reached the other side is not moved again, what had not
// is moved once.
TEST(ImportReplies, FinishesOrUndoesAnImportThatEndedEarly) {
  const std::string first = CrLf({"SP JA1ABC @ JA1XYZ < JA1SRV", "one", "/EX"});
  const std::string second = CrLf({"SP JA1ABC @ JA1XYZ < JA1SRV", "two", "/EX"});
  const std::string third = CrLf({"SP JA1ABC @ JA1XYZ < JA1SRV", "three", "/EX"});
  const struct {
    const char* what;
    const char* state;
    bool tempLeft;    // the hidden copy of mail.in is still there
    bool handedOver;  // mail.in holds the first two already
  } cases[] = {
      {"killed after the rename", "committed", false, true},
      {"killed before the rename", "committed", true, false},
      {"killed while writing the copy", "prepared", true, false},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    fbb::BbsLock lock;
    std::filesystem::create_directory(dir / "out");
    const std::string mailIn = dir / "mail.in";
    const std::string temp = dir / ".mail.in.1-1.tmp";
    dir.Write("out/server.001", first);
    dir.Write("out/server.002", second);
    dir.Write("out/server.003", third);  // made by a run after the kill
    dir.Write(".mail.in.import", std::string("state ") + c.state + "\nmail-in " + mailIn +
                                     "\noutput " + dir.path() + "/out/\nmail-in-temp " +
                                     ".mail.in.1-1.tmp\nreply " + Identity(dir / "out/server.001") +
                                     " server.001\nreply " + Identity(dir / "out/server.002") +
                                     " server.002\n");
    if (c.tempLeft) dir.Write(".mail.in.1-1.tmp", first + second);
    if (c.handedOver) dir.Write("mail.in", first + second);
    dir.Write("mail.lck", "krv-fbb 999999999 1 -\n");  // left by the killed krv-fbb

    const fbb::MoveReport report = fbb::ImportReplies(dir / "out", mailIn, kSenders, {0, 10}, lock);
    EXPECT_EQ(report.exitCode, fbb::kExitOk) << c.what;
    EXPECT_EQ(ReadFile(mailIn), first + second + third) << c.what;
    EXPECT_TRUE(testkit::ListDir(dir / "out").empty()) << c.what;
    EXPECT_FALSE(Exists(dir / ".mail.in.import")) << c.what;
    EXPECT_FALSE(Exists(temp)) << c.what;
    EXPECT_FALSE(Exists(dir / "mail.lck")) << c.what;
    EXPECT_EQ(report.lines.front().find("ended early") != std::string::npos, c.handedOver)
        << c.what;
  }
}

TEST(ExportForwardFile, FinishesOrUndoesAnExportThatEndedEarly) {
  const std::string moved = CrLf(kHelpRequest);
  std::vector<std::string> later = kHelpRequest;
  later[0] = "SP JA1SRV @ JA1SRV < JA1ABC $103_JA1XYZ";
  const std::string converted = CrLf(kHelpRequestConverted);
  std::vector<std::string> laterConverted = kHelpRequestConverted;
  laterConverted[1] = "Message-ID: 103_JA1XYZ";
  const struct {
    const char* what;
    const char* state;
    bool tempLeft;  // the hidden copy of the input file is still there
    bool movedIn;   // the input file holds the moved message already
    bool trimmed;   // the forward file has lost it already
  } cases[] = {
      {"killed after the rename", "committed", false, true, false},
      {"killed after the forward file lost them", "committed", false, true, true},
      {"killed before the rename", "committed", true, false, false},
      {"killed while writing the copy", "prepared", true, false, false},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    fbb::BbsLock lock;
    const std::string forward = dir / "ja1srv.txt";
    const std::string input = dir / "fileserv.in";
    const std::string temp = dir / ".fileserv.in.1-1.tmp";
    // The BBS forwarded one more message since (it removed the lock the
    // killed krv-fbb left, once it was an hour old).
    dir.Write("ja1srv.txt", (c.trimmed ? "" : moved) + CrLf(later));
    dir.Write(".ja1srv.txt.export", std::string("state ") + c.state + "\nforward " + forward +
                                        "\nmoved-bytes " + std::to_string(moved.size()) +
                                        "\nmoved-print " + MovedPrint(moved) + "\ninput " + input +
                                        "\ninput-temp " + temp + "\nreject " + forward +
                                        ".rej\nreject-temp \n");  // as an older krv-fbb wrote it
    if (c.tempLeft) dir.Write(".fileserv.in.1-1.tmp", converted);
    if (c.movedIn) dir.Write("fileserv.in", converted);

    const fbb::MoveReport report = fbb::ExportForwardFile(forward, input, {0, 10}, lock);
    EXPECT_EQ(report.exitCode, fbb::kExitOk) << c.what;
    EXPECT_EQ(ReadFile(input), converted + CrLf(laterConverted)) << c.what;
    EXPECT_EQ(ReadFile(forward), "") << c.what;
    EXPECT_FALSE(Exists(dir / ".ja1srv.txt.export")) << c.what;
    EXPECT_FALSE(Exists(temp)) << c.what;
    EXPECT_FALSE(Exists(forward + ".rej")) << c.what;
  }
}

// Only the server's own send command opens a message in the BBS's import
// file: anything else would be a command of the BBS's, a bulletin or a
// message from someone else.
TEST(SendLineProblem, OnlyTheServersSendCommandGoes) {
  const std::string longRoute = std::string(60, 'A') + "1.#13.JPN.AS";  // 72 bytes
  const struct {
    std::string line;
    bool report;
    bool ok;
  } cases[] = {
      {"SP JA1ABC @ JA1XYZ.#13.JPN.AS < JA1SRV", false, true},
      {"SP ja1abc-15 @ ja1xyz.#13.jpn.as < ja1vac", false, true},
      {"SP JA1ABC @ JA1XYZ < JA1SOP", false, false},  // from the sysop
      {"SB ALL @ WW < JA1SRV", false, false},         // a bulletin
      {"SP JA1ABC < JA1SRV", false, false},           // no route
      {"SP JA1ABC @ JA1XYZ < JA1SRV extra", false, false},
      {"SP JA1ABC  @ JA1XYZ < JA1SRV", false, false},  // two blanks
      {"SP JA1ABC @ JA1XYZ..AS < JA1SRV", false, false},
      {"SP JA1ABC @ JA1XYZ < JA1SRV ", false, false},
      {"SP JA1ABC-16 @ JA1XYZ < JA1SRV", false, false},
      {"SP ABCDEFG1 @ JA1XYZ < JA1SRV", false, false},
      {"SP JA1ABC @ JA1X;Z < JA1SRV", false, false},
      {"SP JA1ABC @ " + longRoute + " < JA1SRV", false, false},  // past 79 bytes
      {"/EX", false, false},
      {"", false, false},
      {"SP SYSOP", true, true},
      {"SP SYSOP < JA1SRV", true, true},
      {"SP SYSOP", false, false},
      {"SP SYSOP < JA1SOP", true, false},
  };
  for (const auto& c : cases) {
    const std::string problem =
        fbb::SendLineProblem(c.line + "\r\nRe: x\r\n/EX\r\n", {"JA1SRV", "JA1VAC"}, c.report);
    EXPECT_EQ(problem.empty(), c.ok) << c.line << " -> " << problem;
  }
  // The CR counts in the BBS's 79-byte piece; an LF alone does not.
  const std::string line78 = "SP JA1ABC @ JA1XYZ." + std::string(50, 'B') + " < JA1SRV";
  ASSERT_EQ(line78.size(), 78u);
  EXPECT_EQ(fbb::SendLineProblem(line78 + "\r\n/EX", {"JA1SRV"}, false), "");
  EXPECT_NE(fbb::SendLineProblem("SP JA1ABC @ JA1XYZ." + std::string(51, 'B') + " < JA1SRV\r\n/EX",
                                 {"JA1SRV"}, false),
            "");
  EXPECT_EQ(fbb::SendLineProblem("SP JA1ABC @ JA1XYZ." + std::string(51, 'B') + " < JA1SRV\n/EX",
                                 {"JA1SRV"}, false),
            "");
}

// A reply whose first line is no send command of the server is set aside
// into the reject file beside the import file, with its cause, never handed
// to the BBS and never cut; the others go on.
TEST(ImportReplies, SetsAsideWhatTheServerWouldNotSend) {
  ScratchDir dir;
  fbb::BbsLock lock;
  std::filesystem::create_directories(dir / "bbs");
  std::filesystem::create_directory(dir / "out");
  const std::string good = CrLf({"SP JA1ABC @ JA1XYZ < JA1SRV", "Re: W", "list", "/EX"});
  const std::string forged = CrLf({"SB ALL @ WW < JA1SOP", "News", "forged", "/EX"});
  const std::string tooLong =
      CrLf({"SP JA1ABC @ " + std::string(66, 'X') + "1 < JA1SRV", "Re: H", "help", "/EX"});
  dir.Write("out/server.001", forged);
  dir.Write("out/server.002", good);
  dir.Write("out/server.003", tooLong);
  const std::string mailIn = dir / "bbs/mail.in";
  const fbb::MoveReport outcome =
      fbb::ImportReplies(dir / "out", mailIn, kSenders, {1000, 10}, lock);
  EXPECT_EQ(outcome.exitCode, fbb::kExitSetAside);
  EXPECT_EQ(ReadFile(mailIn), good);
  const std::string rejected = ReadFile(mailIn + ".rej");
  EXPECT_NE(rejected.find("set aside " + dir.path() + "/out/server.001: "), std::string::npos);
  EXPECT_NE(rejected.find(forged), std::string::npos);
  EXPECT_NE(rejected.find(tooLong), std::string::npos);  // whole, not cut
  EXPECT_NE(rejected.find("79-byte line"), std::string::npos);
  EXPECT_TRUE(testkit::ListDir(dir / "out").empty());
  EXPECT_EQ(testkit::ListDir(dir / "bbs"), (std::vector<std::string>{"mail.in", "mail.in.rej"}));
}

// Journals on the BBS's side that name files outside what a move makes (by
// an absolute path, by "..", or a name of another form) are refused: nothing
// is deleted, renamed or written, and the move says why.
TEST(FileMoves, AJournalNamingOtherFilesIsNeverActedOn) {
  const std::string victims[] = {"/VICTIM", "../VICTIM", "../../VICTIM", ".VICTIM.tmp"};
  for (const std::string& name : victims) {
    ScratchDir dir;
    fbb::BbsLock lock;
    std::filesystem::create_directories(dir / "bbs");
    std::filesystem::create_directories(dir / "st/out");
    std::filesystem::create_directories(dir / "st/in");
    const std::string victim = dir.Write("VICTIM", "keep\n");
    const std::string named = name[0] == '/' ? victim : name;
    dir.Write("bbs/.mail.in.import", "state committed\nmail-in x\noutput " + dir.path() +
                                         "/st/out/\nmail-in-temp " + named + "\nreply 1:1:5 " +
                                         named + "\n");
    dir.Write("bbs/.ja1srv.txt.export", "state prepared\nmoved-bytes 1\nmoved-print 1\ninput " +
                                            dir.path() + "/st/in/fileserv.in\ninput-temp " + named +
                                            "\nreject-temp " + named + "\n");
    dir.Write("bbs/ja1srv.txt", CrLf(kHelpRequest));
    dir.Write("st/out/server.001", CrLf({"SP JA1ABC @ JA1XYZ < JA1SRV", "s", "/EX"}));
    const fbb::MoveReport imported =
        fbb::ImportReplies(dir / "st/out", dir / "bbs/mail.in", kSenders, {0, 10}, lock);
    EXPECT_EQ(imported.exitCode, fbb::kExitFileError) << name;
    const fbb::MoveReport exported =
        fbb::ExportForwardFile(dir / "bbs/ja1srv.txt", dir / "st/in/fileserv.in", {0, 10}, lock);
    EXPECT_EQ(exported.exitCode, fbb::kExitFileError) << name;
    EXPECT_EQ(ReadFile(victim), "keep\n") << name;
    EXPECT_TRUE(Exists(dir / "st/out/server.001")) << name;
    EXPECT_EQ(ReadFile(dir / "bbs/ja1srv.txt"), CrLf(kHelpRequest)) << name;
    EXPECT_FALSE(Exists(dir / "st/in/fileserv.in")) << name;
  }
}

// An undo is recorded before it removes anything: an export killed after
// "committed" but before its rename, whose recovery is killed again after it
// removed the hidden copy, must move the messages once more, not take them
// for arrived and cut them out of the forward file.
TEST(ExportForwardFile, AnUndoKilledHalfwayStillUndoes) {
  ScratchDir dir;
  fbb::BbsLock lock;
  const std::string forward = dir.Write("ja1srv.txt", CrLf(kHelpRequest));
  const std::string input = dir / "fileserv.in";
  // What the first recovery left once it had removed the copy: its journal
  // says so before it acts.
  dir.Write(".ja1srv.txt.export", "state abandoned\nforward " + forward + "\nmoved-bytes " +
                                      std::to_string(CrLf(kHelpRequest).size()) + "\nmoved-print " +
                                      MovedPrint(CrLf(kHelpRequest)) + "\ninput " + input +
                                      "\ninput-temp .fileserv.in.1-1.tmp\nreject-temp \n");
  const fbb::MoveReport report = fbb::ExportForwardFile(forward, input, {0, 10}, lock);
  EXPECT_EQ(report.exitCode, fbb::kExitOk);
  EXPECT_EQ(ReadFile(input), CrLf(kHelpRequestConverted));
  EXPECT_EQ(ReadFile(forward), "");
  EXPECT_EQ(testkit::ListDir(dir.path()), (std::vector<std::string>{"fileserv.in", "ja1srv.txt"}));
}

// What a killed krv-fbb leaves (its lock, a lock set aside while being
// removed, the hidden copies of its process) goes with the next move of the
// same files, also when that one has nothing to move; what another program
// or a live process made stays.
TEST(FileMoves, WhatAKilledMoveLeftGoesEvenWithNothingToMove) {
  ScratchDir dir;
  fbb::BbsLock lock;
  std::filesystem::create_directories(dir / "bbs");
  std::filesystem::create_directories(dir / "in");
  std::filesystem::create_directories(dir / "out");
  const std::string ended = "999999999-1";
  const std::string live = platform::ProcessToken();
  for (const std::string& name :
       {std::string("bbs/mail.lck"), "bbs/mail.lck." + ended + ".ended",
        "bbs/.mail.in." + ended + ".tmp", "bbs/.mail.in.rej." + ended + ".tmp",
        "bbs/ja1srv.lck." + ended + ".ended", "bbs/.ja1srv.txt." + ended + ".tmp",
        "in/.fileserv.in." + ended + ".tmp", "bbs/.mail.in." + live + ".tmp",
        "bbs/.other." + ended + ".tmp"}) {
    dir.Write(name, name == "bbs/mail.lck" ? "krv-fbb 999999999 1 -\n" : "");
  }
  EXPECT_EQ(fbb::ImportReplies(dir / "out", dir / "bbs/mail.in", kSenders, {0, 10}, lock).exitCode,
            fbb::kExitOk);
  EXPECT_EQ(fbb::ExportForwardFile(dir / "bbs/ja1srv.txt", dir / "in/fileserv.in", {0, 10}, lock)
                .exitCode,
            fbb::kExitOk);
  std::vector<std::string> left;
  for (const char* d : {"bbs", "in"}) {
    for (const auto& entry : std::filesystem::directory_iterator(dir / d)) {
      left.push_back(std::string(d) + "/" + entry.path().filename().string());
    }
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"bbs/.mail.in." + live + ".tmp",
                                            "bbs/.other." + ended + ".tmp"}));
}

}  // namespace

}  // namespace krv
