// End-to-end runs of krv-server's File server on small stations: every
// command's main path, its refusals and the edge cases of the pass.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testkit/run.h"

namespace krv {

namespace {

using testkit::CrLf;

// The test station: KRV.SV, the templates and the file directories A
// (text) and B (binaries); result line 3 names the file. A test changes
// `config` and `comspec` before Run().
struct Station : testkit::Station {
  std::string comspec = "/bin/sh";

  Station() {
    config.comments = {"; test station"};
    AddFileDirectory('A', "files/text/", "Text");
    AddFileDirectory('B', "files/bin/", "Binaries");
    config.replies[3] = "E3 $i #$N";
    TextFile("INVOICE.SV", {"#INVOICE $t", "$C", "#END"});
    TextFile("LIST.SV", {"#LIST $d", "$C"});
    TextFile("HELP.SV", {"#HELP"});
    TextFile("INFO.SV", {"#INFO"});
    TextFile("FILE.SV", {"#FILE $i", "$C"});
    // PROCESS.BAT by default copies the requested file into the spool.
    Batch("cp \"$1\" spool/\n");
  }

  void Batch(const std::string& script) { File("PROCESS.BAT", script); }

  testkit::RunResult Run(const std::string& mail, const std::vector<std::string>& args = {}) {
    WriteConfig();
    File("fs.in", mail);
    testkit::RunOptions options;
    options.env["COMSPEC"] = comspec.empty() ? testkit::kUnset : comspec;
    return testkit::Station::Run(args, options);
  }

  std::string Out(const std::string& name) { return testkit::ReadFile(dir / ("out/" + name)); }
  std::vector<std::string> OutNames() { return testkit::ListDir(dir / "out"); }
  // The result lines of an invoice, between its head and its tail.
  std::string Results(const std::string& name) {
    const std::string text = Out(name);
    const std::size_t head = text.find("\r\n");
    const std::string tail = "#END\r\n/EX\r\n";
    if (text.rfind("#INVOICE", 0) != 0 || text.size() < head + 2 + tail.size() ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0) {
      return "<not an invoice: " + text + ">";
    }
    return text.substr(head + 2, text.size() - tail.size() - head - 2);
  }
  // The attribute byte of the first register record: bit 0 is the invoice.
  int Attributes() {
    const std::vector<std::string> records = testkit::RegisterRecords(Read("USER.SV"));
    return records.empty() ? -1 : testkit::DecodeRegisterRecord(records[0]).attributes;
  }
};

// The invoice's last lines after `sent` bytes were sent today, of the
// default share of 65536.
std::string ShareLine(std::size_t sent) {
  return CrLf({"  Today's share: " + std::to_string(sent) + " bytes sent, " +
                   std::to_string(65536 - sent) + " left",
               ""});
}

std::string Message(const std::string& from, const std::vector<std::string>& body) {
  testkit::Message m;
  m.date = "250101";
  m.messageId = "1@JA1XYZ";
  m.from = from;
  m.to = "FILESRV@JA1XYZ";
  m.subject = "req";
  m.body = body;
  return testkit::Mail({m});
}

std::string Mail(const std::vector<std::string>& body) {
  return Message("JA1ABC@JA1XYZ", body);
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(FileServerE2e, HelpThenUnknownLine) {
  Station s;
  const testkit::RunResult r = s.Run(Mail({"H", "X"}));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(s.Results("server.001"), CrLf({"H:", "  E0", "", "X:", "  E7", ""}));
  EXPECT_EQ(s.Out("server.002"), CrLf({"#HELP", "/EX"}));
  const std::size_t help = r.out.find("HELP.SV:  JA1ABC@JA1XYZ ---> out/server.002\n");
  const std::size_t unknown = r.out.find("JA1ABC : Can't Understand command : X...\n");
  const std::size_t complete = r.out.find("Complete mail making.\n");
  EXPECT_TRUE(help < unknown && unknown < complete && complete != std::string::npos) << r.out;
  EXPECT_TRUE(Has(r.out, "INVOICE.SV:  JA1ABC@JA1XYZ ---> out/server.001\n"));
  EXPECT_TRUE(Has(r.out, "File Server :     2 file(s) was made...\n")) << r.out;
  EXPECT_FALSE(testkit::Exists(s.dir / "fs.in"));
}

TEST(FileServerE2e, ListingsOfZeroFourAndFiveFiles) {
  struct Case {
    int files;
    std::vector<std::string> listing;
  };
  // Entries of 18 characters: a blank, the name padded to 12, the size.
  auto entries = [](int from, int to) {
    std::string line;
    for (int i = from; i <= to; ++i)
      line += " F" + std::to_string(i) + std::string(12, ' ') + "1k|";
    return line;
  };
  const Case cases[] = {
      {0, {"", "0 file(s) was found."}},
      {4, {entries(1, 4), "", "4 file(s) was found."}},
      {5, {entries(1, 4), entries(5, 5), "5 file(s) was found."}},
  };
  for (const Case& c : cases) {
    Station s;
    for (int i = 1; i <= c.files; ++i) s.File("files/text/F" + std::to_string(i), "x");
    ASSERT_EQ(s.Run(Mail({"WA"})).exitCode, 0);
    std::vector<std::string> reply = {"#LIST A", "WA :"};
    reply.insert(reply.end(), c.listing.begin(), c.listing.end());
    reply.push_back("/EX");
    EXPECT_EQ(s.Out("server.002"), CrLf(reply)) << c.files;
    // A listing counts by its size.
    EXPECT_EQ(s.Results("server.001"),
              CrLf({"WA:", "  E0", ""}) + ShareLine(s.Out("server.002").size()));
  }
}

TEST(FileServerE2e, ListingOfUnknownLetter) {
  Station s;
  const testkit::RunResult r = s.Run(Mail({"wz"}));
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(s.Out("server.002"), CrLf({"#LIST Z", "WZ :", "Not found directory : Z", "/EX"}));
  EXPECT_TRUE(Has(r.out, "Not found directory : Z\n"));
  EXPECT_EQ(s.Results("server.001"),
            CrLf({"wz:", "  E0", ""}) + ShareLine(s.Out("server.002").size()));
}

TEST(FileServerE2e, DistributeHandsHeaderValuesOverAsPlainArguments) {
  Station s;
  s.File("files/text/README.TXT", CrLf({"read me"}));
  s.Batch(
      "printf '%s\\n' \"$#\" \"$1\" \"$2\" \"$3\" > args.txt\n"
      "cp \"$1\" spool/\n");
  const std::string from = "JA1ABC@JA1XYZ;touch a1&touch a2|touch a3>a4$(touch a5)`touch a6`'\"";
  const testkit::RunResult r = s.Run(Message(from, {"da readme.txt"}));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(testkit::ReadFile(s.dir / "args.txt"),
            "3\nfiles/text/README.TXT\n" + from + "\nFILESRV@JA1XYZ\n");
  for (const char* stray : {"a1", "a2", "a3", "a4", "a5", "a6", "touch"}) {
    EXPECT_FALSE(testkit::Exists(s.dir / stray)) << stray;
  }
  EXPECT_EQ(s.Out("server.002"), CrLf({"#FILE README.TXT", "read me", "/EX"}));
  EXPECT_EQ(s.Results("server.001"), CrLf({"da readme.txt:", "  E3 README.TXT #0", "",
                                           "  Today's share: 9 bytes sent, 65527 left", ""}));
  EXPECT_TRUE(testkit::ListDir(s.dir / "spool").empty());
  EXPECT_TRUE(Has(r.out, "Distribution OK !: @JA1XYZ;"));
}

TEST(FileServerE2e, DistributeRefusals) {
  struct Case {
    std::string line;
    std::string console;
    std::string result;
  };
  const Case cases[] = {
      {"D", "Directory charactor do not exist...", "  E2"},
      {"DZ X.TXT", "No directory : Z", "  E2"},
      {"DA", "No file : files/text/", "  E4"},
      {"DA NONE.TXT", "No file : files/text/NONE.TXT", "  E4"},
      {"DA ..\\*.*", "No file : files/text/..\\*.*", "  E4"},
      {"DA ../*.*", "No file : files/text/../*.*", "  E4"},
  };
  for (const Case& c : cases) {
    Station s;
    s.File("files/text/README.TXT", "x\r\n");
    s.Batch("touch ran\n");
    const testkit::RunResult r = s.Run(Mail({c.line}));
    ASSERT_EQ(r.exitCode, 0) << c.line;
    EXPECT_TRUE(Has(r.out, "Distribution OK !: @JA1XYZ\n" + c.console + "\n")) << r.out;
    EXPECT_EQ(s.Results("server.001"), CrLf({c.line + ":", c.result, ""})) << c.line;
    EXPECT_FALSE(testkit::Exists(s.dir / "ran")) << c.line;
    EXPECT_EQ(s.OutNames().size(), 1u) << c.line;
  }
}

TEST(FileServerE2e, PartKeepsOnlyTheNamedSpoolFile) {
  struct Case {
    std::string line;
    std::vector<std::string> mailed;
    std::string results;
  };
  const Case cases[] = {
      {"PA BIG.LZH big.002",
       {"BIG.002"},
       CrLf({"PA BIG.LZH big.002:", "  E3 BIG.002 #0", "",
             "  Today's share: 6 bytes sent, 65530 left", ""})},
      {"PA BIG.LZH", {}, CrLf({"PA BIG.LZH:", "  E5", ""})},
      {"PA BIG.LZH *.*",
       {"BIG.001", "BIG.002", "BIG.003"},
       CrLf({"PA BIG.LZH *.*:", "  E3 BIG.001 #0", "  E3 BIG.002 #0", "  E3 BIG.003 #0", "",
             "  Today's share: 18 bytes sent, 65518 left", ""})},
  };
  for (const Case& c : cases) {
    Station s;
    s.File("files/text/BIG.LZH", "big");
    s.Batch("for n in 1 2 3; do echo part$n > spool/BIG.00$n; done\n");
    ASSERT_EQ(s.Run(Mail({c.line})).exitCode, 0) << c.line;
    EXPECT_EQ(s.Results("server.001"), c.results) << c.line;
    ASSERT_EQ(s.OutNames().size(), 1 + c.mailed.size()) << c.line;
    for (std::size_t i = 0; i < c.mailed.size(); ++i) {
      EXPECT_TRUE(s.Out("server.00" + std::to_string(i + 2)).rfind("#FILE " + c.mailed[i], 0) == 0);
    }
    EXPECT_TRUE(testkit::ListDir(s.dir / "spool").empty()) << c.line;
  }
}

// PROCESS.BAT runs once per matching file, and the spool is mailed and
// emptied after each run; a file left in the spool before is not mailed.
TEST(FileServerE2e, EachMatchingFileIsProcessedAndMailedInTurn) {
  Station s;
  for (const char* name : {"A1.TXT", "A2.TXT", "A3.TXT"}) {
    s.File(std::string("files/text/") + name, CrLf({name}));
  }
  s.File("spool/STALE.TXT", CrLf({"stale"}));
  s.Batch("ls spool | wc -l | tr -d ' ' >> runs.txt\ncp \"$1\" spool/\n");
  ASSERT_EQ(s.Run(Mail({"DA A*.TXT"})).exitCode, 0);
  EXPECT_EQ(testkit::ReadFile(s.dir / "runs.txt"), "0\n0\n0\n");
  EXPECT_EQ(s.Results("server.001"),
            CrLf({"DA A*.TXT:", "  E3 A1.TXT #0", "", "  E3 A2.TXT #0", "", "  E3 A3.TXT #0", "",
                  "  Today's share: 24 bytes sent, 65512 left", ""}));
  EXPECT_EQ(s.Out("server.004"), CrLf({"#FILE A3.TXT", "A3.TXT", "/EX"}));
  EXPECT_EQ(s.OutNames().size(), 4u);
  EXPECT_TRUE(testkit::ListDir(s.dir / "spool").empty());
}

// What a killed run left in the spool belongs to no request: it is removed
// before the first batch file or command of the run, whichever comes first.
TEST(FileServerE2e, FileLeftInTheSpoolIsNeverMailed) {
  struct Case {
    std::string line;
    std::string results;
  };
  const Case cases[] = {
      {"DA README.TXT", CrLf({"DA README.TXT:", "  E3 README.TXT #0", "",
                              "  Today's share: 9 bytes sent, 65527 left", ""})},
      {"PA README.TXT stale.txt", CrLf({"PA README.TXT stale.txt:", "  E5", ""})},
      {"! true Zq9pass", CrLf({"! true ********:", "  Done...", "  E5", "", ""})},
  };
  for (const Case& c : cases) {
    Station s;
    s.File("files/text/README.TXT", CrLf({"read me"}));
    s.File("spool/STALE.TXT", CrLf({"left over"}));
    s.File("spool/OTHER.DAT", "left over too");
    ASSERT_EQ(s.Run(Mail({c.line})).exitCode, 0) << c.line;
    EXPECT_EQ(s.Results("server.001"), c.results) << c.line;
    for (const std::string& name : s.OutNames()) {
      EXPECT_FALSE(Has(s.Out(name), "left over")) << c.line << ": " << name;
    }
    EXPECT_TRUE(testkit::ListDir(s.dir / "spool").empty()) << c.line;
  }
}

// Names no DOS directory holds are never listed or sent. The example
// PROCESS.BAT maps every "\" of its argument to "/", so a file named
// "old\..\..\..\KRV.SV" beside a directory "old" would mail KRV.SV with its
// password; a line feed in a name would put a bare LF into a reply.
TEST(FileServerE2e, NamesWithBackslashOrLineEndAreNeverListedOrSent) {
  struct Case {
    std::string line;
    std::string result;
    std::size_t replies;
    std::string share = {};  // the invoice's share line of a file sent
  };
  const Case cases[] = {
      {"WA", "  E0", 2},
      {"F", "  E0", 2},
      {"DA OLD*", "  E4", 1},
      {"DA *.*", "  E3 OK.TXT #0", 2, CrLf({"  Today's share: 4 bytes sent, 65532 left", ""})},
      {"DA LINE*", "  E4", 1},
      {"DA *.SV", "  E4", 1},
  };
  for (const Case& c : cases) {
    Station s;
    testkit::MakeDir(s.dir / "files/text/old");
    for (const char* name : {"old\\..\\..\\..\\KRV.SV", "LINE\nFEED.TXT", "CR\rX.SV"}) {
      s.File(std::string("files/text/") + name, CrLf({"hidden"}));
    }
    s.File("files/text/OK.TXT", CrLf({"ok"}));
    s.Batch(testkit::ReadFile(testkit::SourceDir() + "/examples/station/PROCESS.BAT"));
    ASSERT_EQ(s.Run(Mail({c.line})).exitCode, 0) << c.line;
    // A listing counts by its size.
    const bool listing = c.line[0] == 'W' || c.line[0] == 'F';
    EXPECT_EQ(s.Results("server.001"),
              CrLf({c.line + ":", c.result, ""}) +
                  (listing ? ShareLine(s.Out("server.002").size()) : c.share))
        << c.line;
    ASSERT_EQ(s.OutNames().size(), c.replies) << c.line;
    for (const std::string& name : s.OutNames()) {
      const std::string reply = s.Out(name);
      for (const char* leak : {"Zq9pass", "hidden", "FEED", "old\\", "\rX"}) {
        EXPECT_FALSE(Has(reply, leak)) << c.line << ": " << leak << " in " << reply;
      }
      for (std::size_t at = reply.find('\n'); at != std::string::npos;
           at = reply.find('\n', at + 1)) {
        EXPECT_TRUE(at > 0 && reply[at - 1] == '\r') << c.line << ": bare LF in " << reply;
      }
    }
  }
}

TEST(FileServerE2e, HeldFilesForceAnInvoiceOfTheirOwn) {
  Station s;
  s.config.defaultInvoice = "NO";
  s.config.holdFiles = "YES";
  s.config.areas = {"JA1XYZ"};
  s.File("files/text/README.TXT", CrLf({"read me"}));
  const testkit::RunResult r =
      s.Run(Mail({"H", "DA README.TXT", "X"}) + Message("JA2DEF@FAR", {"PA README.TXT X", "H"}));
  ASSERT_EQ(r.exitCode, 0);
  // The help reply, then the invoice of the D command alone (no echo).
  EXPECT_EQ(s.Out("server.001"), CrLf({"#HELP", "/EX"}));
  EXPECT_EQ(s.Results("server.002"), CrLf({"  E3 README.TXT #1", ""}));
  // A refusal is told in an invoice of its own too.
  EXPECT_EQ(s.Results("server.003"), CrLf({"  E1", ""}));
  EXPECT_TRUE(Has(r.out, "D command : Exceeding distribution area(FAR)\n")) << r.out;
  EXPECT_EQ(s.Out("server.004"), CrLf({"#HELP", "/EX"}));
  EXPECT_EQ(s.OutNames().size(), 4u);
  EXPECT_EQ(testkit::ReadFile(s.dir / "hold/JA1ABC.001"),
            CrLf({"#FILE README.TXT", "read me", "/EX"}));
  EXPECT_EQ(s.Attributes() & 1, 0);  // the sender's setting stays off
}

// The two fatal lines are printed also under "-N".
TEST(FileServerE2e, InterpreterMissingEndsWithCodeThree) {
  Station s;
  s.comspec = "";
  s.File("files/text/README.TXT", "x\r\n");
  const testkit::RunResult r = s.Run(Mail({"DA README.TXT"}), {"-N"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_TRUE(Has(r.out, "Don't Execute...(PROCESS.BAT)\n")) << r.out;
  EXPECT_FALSE(Has(r.out, "Distribution OK")) << r.out;
  EXPECT_TRUE(testkit::Exists(s.dir / "out/SYSOP.000"));
  EXPECT_TRUE(testkit::Exists(s.dir / "STOP.SV"));
  EXPECT_TRUE(testkit::Exists(s.dir / "fs.in"));
}

TEST(FileServerE2e, HeldFileThatCannotBeCopiedEndsWithCodeFour) {
  Station s;
  // A held file that opens but cannot be read: the memory of the reading
  // process, whose first page is never mapped. (A name in use in the output
  // directory no longer stops a copy: the numbering steps past it.)
  ASSERT_EQ(::symlink("/proc/self/mem", (s.dir / "hold/JA1ABC.001").c_str()), 0);
  const testkit::RunResult r = s.Run(Mail({"S 1"}), {"-N"});
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_TRUE(Has(r.out, "Don't Copy file...\n")) << r.out;
  EXPECT_TRUE(std::filesystem::is_symlink(s.dir / "hold/JA1ABC.001"));
  EXPECT_FALSE(testkit::Exists(s.dir / "out/.server.002"));
  EXPECT_TRUE(testkit::Exists(s.dir / "out/SYSOP.000"));
  EXPECT_TRUE(testkit::Exists(s.dir / "STOP.SV"));
  EXPECT_TRUE(testkit::Exists(s.dir / "fs.in"));
}

TEST(FileServerE2e, SendHeldFiles) {
  Station s;
  s.File("hold/JA1ABC.001", "one\r\n");
  s.File("hold/JA1ABC.003", std::string("three\0\x1a\xfe\n", 9));
  const testkit::RunResult r = s.Run(Mail({"S 1 3", "S 3 1", "s 9"}));
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(s.Results("server.001"),
            CrLf({"S 1 3:", "  E6", "  E5", "  E6", "", "S 3 1:", "  E7", "", "s 9:", "  E5", "",
                  "  Today's share: 14 bytes sent, 65522 left", ""}));
  EXPECT_EQ(s.Out("server.002"), "one\r\n");
  EXPECT_EQ(s.Out("server.003"), std::string("three\0\x1a\xfe\n", 9));
  EXPECT_FALSE(testkit::Exists(s.dir / "hold/JA1ABC.001"));
  EXPECT_FALSE(testkit::Exists(s.dir / "hold/JA1ABC.003"));
  // The copies are not counted: only the invoice is.
  EXPECT_TRUE(Has(r.out, "File Server :     1 file(s) was made...")) << r.out;
}

// A template the run itself deletes is read no more from the copy kept of
// it: here HELP.SV is a link to a held file that S sends and deletes, so
// the next H ends the run at the missing template. The held file is gone
// at once for the rest of the run, as if removed directly; the failing
// message's effects are undone, so it is back, and no reply of it stays.
TEST(FileServerE2e, TemplateTheRunDeletesGoesAtOnce) {
  Station s;
  s.File("hold/JA1ABC.001", CrLf({"#HELP"}));
  std::filesystem::remove(s.dir / "HELP.SV");
  ASSERT_EQ(::symlink("hold/JA1ABC.001", (s.dir / "HELP.SV").c_str()), 0);
  const testkit::RunResult r = s.Run(Mail({"H", "S 1", "H"}), {"-N"});
  EXPECT_NE(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(s.Out("SYSOP.000"), "cannot open the template")) << s.Out("SYSOP.000");
  EXPECT_EQ(testkit::ReadFile(s.dir / "hold/JA1ABC.001"), CrLf({"#HELP"}));
  EXPECT_EQ(s.OutNames(), std::vector<std::string>{"SYSOP.000"});
}

// A listing kept for the run follows what the run itself changes in its
// directory: the held file that S sends and deletes between two listings
// of the hold folder (no batch file runs in between).
TEST(FileServerE2e, ListingFollowsTheRunsOwnChanges) {
  Station s;
  s.AddFileDirectory('H', "hold/", "Held");
  s.File("hold/JA1ABC.001", CrLf({"held"}));
  const testkit::RunResult r = s.Run(Mail({"WH", "S 1", "WH"}));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::vector<std::string> listings;
  for (const std::string& name : s.OutNames()) {
    if (s.Out(name).rfind("#LIST", 0) == 0) listings.push_back(s.Out(name));
  }
  ASSERT_EQ(listings.size(), 2u);
  EXPECT_TRUE(Has(listings[0], "JA1ABC.001")) << listings[0];
  EXPECT_FALSE(Has(listings[1], "JA1ABC.001")) << listings[1];
}

TEST(FileServerE2e, SendHeldWithBackslashCallsignTouchesNothing) {
  Station s;
  testkit::MakeDir(s.dir / "hold/JA");
  s.File("hold/JA/1AB.001", "outside\r\n");
  ASSERT_EQ(s.Run(Message("JA\\1AB@JA1XYZ", {"S 1"})).exitCode, 0);
  EXPECT_EQ(s.Results("server.001"), CrLf({"S 1:", "  E5", ""}));
  EXPECT_TRUE(testkit::Exists(s.dir / "hold/JA/1AB.001"));
  EXPECT_EQ(s.OutNames().size(), 1u);
}

// The invoice's head is expanded at the echo of a message's first command,
// before that command sets the letter: in the run's first message "$d" is
// still the character 0, later the blank that a command left.
TEST(FileServerE2e, CommandLetterIsTheCharacterZeroBeforeAnyCommand) {
  Station s;
  s.TextFile("INVOICE.SV", {"#INVOICE $t [$d]", "$C", "#END"});
  const testkit::RunResult r = s.Run(testkit::Mail(
      {{.from = "JA1ABC@JA1XYZ", .body = {"H"}}, {.from = "JA1ABC@JA1XYZ", .body = {"I"}}}));
  ASSERT_EQ(r.exitCode, 0);
  const auto head = [&](const std::string& name) {
    const std::string text = s.Out(name);
    return text.substr(0, text.find("\r\n"));
  };
  EXPECT_EQ(head("server.001"), std::string("#INVOICE JA1ABC [\0]", 19));
  EXPECT_EQ(head("server.003"), "#INVOICE JA1ABC [ ]");
}

TEST(FileServerE2e, SwitchingOffAndOnGivesTwoInvoices) {
  Station s;
  const testkit::RunResult r = s.Run(Mail({"H", "RN", "X", "ry", "I"}));
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(s.Results("server.001"), CrLf({"H:", "  E0", "", "RN:", "  E10", ""}));
  EXPECT_EQ(s.Results("server.003"), CrLf({"ry", "  E9", "", "I:", "  E0", ""}));
  EXPECT_EQ(s.Out("server.004"), CrLf({"#INFO", "/EX"}));
  EXPECT_TRUE(Has(r.out, "Can't Understand command : X..."));
  EXPECT_EQ(s.Attributes() & 1, 1);
}

TEST(FileServerE2e, UploadWithRightAndWrongPassword) {
  Station s;
  const testkit::RunResult r = s.Run(Mail({"U up.txt Zq9pass", "first", "H", "", "a-b: c"}) +
                                     Mail({"U other.txt wrong", "H", "zzz"}));
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(testkit::ReadFile(s.dir / "up.txt"), CrLf({"first", "H", "", "a-b: c"}));
  EXPECT_FALSE(testkit::Exists(s.dir / "other.txt"));
  EXPECT_EQ(s.Results("server.001"), CrLf({"U up.txt ********:", "  Done...", ""}));
  // A refused upload's lines are read and dropped, never carried out.
  EXPECT_EQ(s.Results("server.002"), CrLf({"U other.txt ********:", "  E7", ""}));
  EXPECT_EQ(s.OutNames().size(), 2u);
}

// One guess per run: after a wrong password every later U and "!" of the
// run is refused uncompared, also the right password in a later message.
TEST(FileServerE2e, WrongPasswordShutsUploadAndCommandForTheRun) {
  struct Case {
    std::string mail;
    std::vector<std::string> invoices;
  };
  const Case cases[] = {
      {Mail({"! touch_ran wrong", "U up.txt Zq9pass", "x"}),
       {CrLf({"! touch_ran ********:", "  E7", "", "U up.txt ********:", "  E7", ""})}},
      {Mail({"! touch_ran"}) +
           Message("JA2DEF@JA1XYZ", {"! touch_ran Zq9pass", "U up.txt Zq9pass", "x"}),
       {CrLf({"! touch_ran:", "  E7", ""}),
        CrLf({"! touch_ran ********:", "  E7", "", "U up.txt ********:", "  E7", ""})}},
  };
  for (const Case& c : cases) {
    Station s;
    ASSERT_EQ(s.Run(c.mail).exitCode, 0);
    ASSERT_EQ(s.OutNames().size(), c.invoices.size());
    for (std::size_t i = 0; i < c.invoices.size(); ++i) {
      EXPECT_EQ(s.Results("server.00" + std::to_string(i + 1)), c.invoices[i]);
    }
    EXPECT_FALSE(testkit::Exists(s.dir / "up.txt"));
    EXPECT_FALSE(testkit::Exists(s.dir / "ran"));
  }
}

// A configuration that ends before the password line accepts no password,
// not even a missing one.
TEST(FileServerE2e, EmptyPasswordRefusesEveryUploadAndCommand) {
  Station s;
  s.config.password = "";
  ASSERT_EQ(s.Run(Mail({"! touch_ran", "U up.txt x", "H"}) + Mail({"U up.txt", "H"})).exitCode, 0);
  EXPECT_EQ(s.Results("server.001"),
            CrLf({"! touch_ran:", "  E7", "", "U up.txt ********:", "  E7", ""}));
  EXPECT_EQ(s.Results("server.002"), CrLf({"U up.txt:", "  E7", ""}));
  EXPECT_FALSE(testkit::Exists(s.dir / "up.txt"));
  EXPECT_FALSE(testkit::Exists(s.dir / "ran"));
  EXPECT_EQ(s.OutNames().size(), 2u);
}

// A password line of one tab holds nothing a sender could type: no
// password, even for a command line that ends in a tab.
TEST(FileServerE2e, PasswordOfControlBytesIsNoPassword) {
  Station s;
  s.config.password = "\t";
  ASSERT_EQ(s.Run(Mail({"U up.txt \t"})).exitCode, 0);
  EXPECT_EQ(s.Results("server.001"), CrLf({"U up.txt ********:", "  E7", ""}));
  EXPECT_FALSE(testkit::Exists(s.dir / "up.txt"));
}

TEST(FileServerE2e, ExecuteRunsTheCommandAndMailsTheSpool) {
  Station s;
  const testkit::RunResult r =
      s.Run(Mail({"! printf_'a_b'_>_spool/OUT.TXT Zq9pass", "! touch_x bad"}));
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(s.Out("server.002"), CrLf({"#FILE OUT.TXT", "a b", "/EX"}));
  EXPECT_EQ(s.Results("server.001"), CrLf({"! printf_'a_b'_>_spool/OUT.TXT ********:", "  Done...",
                                           "  E3 OUT.TXT #0", "", "", "! touch_x ********:", "  E7",
                                           "", "  Today's share: 3 bytes sent, 65533 left", ""}));
  EXPECT_FALSE(testkit::Exists(s.dir / "x"));
}

TEST(FileServerE2e, ErrorLimitOverTwoMessages) {
  struct Case {
    int maxErrors;
    std::string first;
  };
  const Case cases[] = {
      {0, CrLf({"", "E8"})},
      {2, CrLf({"X:", "  E7", "", "Y:", "  E7", "", "", "E8"})},
  };
  for (const Case& c : cases) {
    Station s;
    s.config.maxErrors = std::to_string(c.maxErrors);
    const testkit::RunResult r =
        s.Run(Mail({"X", "Y", "Z"}) + Message("JA2DEF@JA1XYZ", {"H", "X"}));
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(s.Results("server.001"), c.first) << c.maxErrors;
    EXPECT_EQ(s.Results("server.002"), CrLf({"", "E8"})) << c.maxErrors;
    EXPECT_EQ(s.OutNames().size(), 2u) << c.maxErrors;
    std::size_t count = 0;
    for (std::size_t at = 0; (at = r.out.find("Error counts was exceed... No more processing. \n",
                                              at)) != std::string::npos;
         ++at) {
      ++count;
    }
    EXPECT_EQ(count, 2u) << r.out;
  }
}

TEST(FileServerE2e, HyphenAndColonLinesPassSilently) {
  Station s;
  s.File("files/text/READ-ME.TXT", "x\r\n");
  s.Batch("touch ran\n");
  const testkit::RunResult r = s.Run(Mail({"DA READ-ME.TXT", "X:", "H"}));
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(s.Results("server.001"), CrLf({"H:", "  E0", ""}));
  EXPECT_FALSE(Has(r.out, "Can't Understand"));
  EXPECT_FALSE(testkit::Exists(s.dir / "ran"));
}

TEST(FileServerE2e, DistributionAreaIsTheEndOfTheBbs) {
  struct Case {
    std::string bbs;
    bool allowed;
  };
  const Case cases[] = {{"JA1XYZ.#13.JPN.AS", true}, {"AS", false}, {"", false}};
  for (const Case& c : cases) {
    Station s;
    s.config.areas = {"#13.JPN.AS"};
    s.File("files/text/README.TXT", "x\r\n");
    const std::string from = c.bbs.empty() ? "JA1ABC" : "JA1ABC@" + c.bbs;
    const testkit::RunResult r = s.Run(Message(from, {"wa", "DA README.TXT", "H"}));
    ASSERT_EQ(r.exitCode, 0);
    if (c.allowed) {
      EXPECT_EQ(
          s.Results("server.001"),
          CrLf({"wa:", "  E0", "", "DA README.TXT:", "  E3 README.TXT #0", "", "H:", "  E0", ""}) +
              ShareLine(s.Out("server.002").size() + 3));  // the listing and the file
    } else {
      EXPECT_EQ(s.Results("server.001"),
                CrLf({"wa:", "  E1", "", "DA README.TXT:", "  E1", "", "H:", "  E0", ""}));
      EXPECT_TRUE(Has(r.out, "wa command : Exceeding distribution area(" + c.bbs + ")\n"));
      EXPECT_TRUE(Has(r.out, "D command : Exceeding distribution area(" + c.bbs + ")\n"));
      EXPECT_EQ(s.OutNames().size(), 2u);  // the invoice and the help reply
    }
  }
}

TEST(FileServerE2e, LogShowsCommandsWithPasswordMasked) {
  Station s;
  s.config.log = "YES";
  ASSERT_EQ(s.Run(Mail({"! f.txt", "u  f.txt   Zq9pass  more", "H"})).exitCode, 0);
  const std::string log = testkit::ReadFile(s.dir / "LOG.SV");
  EXPECT_TRUE(Has(log,
                  "  From/To: JA1ABC@JA1XYZ\r\n    <<INVOICE>>\r\n"
                  "      INVOICE.SV -> out/server.001\r\n"
                  "    [! f.txt]\r\n"                // no password word: nothing to hide
                  "    [u  f.txt   ********]\r\n"))  // all after the name: it may be a code
      << log;
  EXPECT_FALSE(Has(log, "Zq9pass"));
  EXPECT_FALSE(Has(s.Results("server.001"), "Zq9pass"));
}

}  // namespace

}  // namespace krv
