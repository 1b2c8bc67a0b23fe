// Tests of the reply writer: reply and held numbering, the head, appendix
// and tail rules of a template, and the directory listings.
#include "server/reply.h"

#include <gtest/gtest.h>

#include <bitset>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/durable_ops.h"
#include "platform/hidden_files.h"
#include "platform/text_writer.h"
#include "server/kept_files.h"
#include "testkit/scratch.h"
#include "testkit/server_context.h"

namespace krv {

namespace {

using testkit::ReadFile;
using testkit::WriteFile;

namespace fs = std::filesystem;

// A number's place in the journal's tables of reply names.
std::size_t BitOf(int number) {
  return static_cast<std::size_t>(number + 32768);
}

// A fresh current directory with out/ and hold/; the old one comes back.
class ReplyTest : public testkit::ReplyScratchTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ReplyScratchTest::SetUp());
    fs::create_directory("hold");
    ctx_.config.holdDir.value = "hold\\";
  }
  // The reply written from `templ` (into LIST.SV) with the current command.
  // The run has kept the template of the last call: it is dropped, as an
  // upload of the file would drop it.
  std::string Reply(const std::string& templ) {
    WriteFile("LIST.SV", templ);
    DropKeptFiles(ctx_.files);
    ctx_.files.replyNumbers = ReplyNumbers();
    fs::remove_all("out");
    fs::create_directory("out");
    Write("LIST.SV", ReplyPlace::kOutputDirectory);
    return ReadFile("out/server.001");
  }
  std::string NextReply() {
    return NextReplyFileName(ctx_.config.outputDir.value, ctx_.files.replyNumbers);
  }
  std::string NextHeld(const std::string& callsign) {
    return NextHeldFileName(ctx_.config.holdDir.value, callsign, ctx_.command.heldNumber);
  }
  bool Write(const std::string& templateName, ReplyPlace place) {
    const bool made =
        WriteReply(ctx_.config, ctx_.message, ctx_.command, ctx_.files, templateName, place);
    testkit::CommitStaged(ctx_.files);
    return made;
  }
  void AddDirectory(char letter, const std::string& path, const std::string& description) {
    DirectoryEntry entry;
    entry.letter = letter;
    entry.path = path;
    entry.description = description;
    ctx_.config.directoryList.push_back(entry);
  }
  static void MakeFiles(const std::string& dir, int count) {
    fs::create_directories(dir);
    for (int i = 0; i < count; ++i) WriteFile(dir + "/F" + std::to_string(i) + ".TXT", "x");
  }
};

TEST_F(ReplyTest, NumberTexts) {
  for (int n = INT16_MIN; n <= INT16_MAX; ++n) {
    ReplyNumberRoom room;
    ASSERT_EQ(ReplyNumberTextIn(static_cast<Int16>(n), room),
              ReplyNumberText(static_cast<Int16>(n)))
        << n;
  }
  EXPECT_EQ(ReplyNumberText(7), "007");
  EXPECT_EQ(ReplyNumberText(123), "123");
  EXPECT_EQ(ReplyNumberText(1000), "1000");
  struct Case {
    std::string name;
    bool numbered;
    Int16 number;
  };
  const Case cases[] = {
      {"server.041", true, 41}, {"x.113", true, 113},      {"server.1000", true, 1000},
      {"notes.SV", false, 0},   {"README", false, 0},      {"a.", false, 0},
      {"a.1.2", false, 0},      {"PROCESS.BAT", false, 0},
  };
  for (const Case& c : cases) {
    Int16 number = -1;
    EXPECT_EQ(NumberOfFileName(c.name, number), c.numbered) << c.name;
    if (c.numbered) {
      EXPECT_EQ(number, c.number) << c.name;
    }
  }
}

TEST_F(ReplyTest, RepliesAreWrittenUnderAPendingName) {
  // A half-written reply is never a numbered file of the output directory.
  fs::create_directory("out");
  WriteFile("out/.server.007", "half");
  ctx_.config.outputDir.value = "out/";
  EXPECT_EQ(NextReply(), "out/server.001");
}

TEST_F(ReplyTest, ReplyNumberingScansOutputOnce) {
  WriteFile("out/server.041", "");
  WriteFile("out/x.113", "");
  WriteFile("out/notes.SV", "");
  EXPECT_EQ(NextReply(), "out/server.114");
  WriteFile("out/server.200", "");  // not scanned again in this run
  EXPECT_EQ(NextReply(), "out/server.115");
  // Under the station lock only the run changes the directory, so its
  // names are read once too: a name made there by hand afterwards is given
  // again, but the link into place never replaces it.
  WriteFile("out/server.116", "hand");
  EXPECT_EQ(NextReply(), "out/server.116");
  platform::TextWriter out;
  ASSERT_EQ(out.CreateHidden("out/server.116", platform::PendingName("out/server.116")), 0);
  out.WriteLine("new");
  EXPECT_EQ(out.CloseAs("out/server.116"), EEXIST);
  EXPECT_EQ(ReadFile("out/server.116"), "hand");
  // What a batch file, U or "!" made there is read after them.
  WriteFile("out/server.117", "");
  DropKeptFiles(ctx_.files);
  EXPECT_EQ(NextReply(), "out/server.118");
}

// A file the run makes or deletes in the station folder (a name without a
// folder) or in the real folder of a kept template drops the kept templates;
// one elsewhere keeps them.
TEST_F(ReplyTest, RunsOwnChangesDropTheTemplatesTheyMayChange) {
  std::shared_ptr<const TemplateLines> lines;
  WriteFile("LIST.SV", "list\r\n");
  fs::create_directory("area");
  WriteFile("area/t.txt", "linked\r\n");
  fs::create_symlink("area/t.txt", "INFO.SV");
  const auto keep = [&] {
    ASSERT_EQ(KeptTemplate(ctx_.files, "LIST.SV", lines), 0);
    ASSERT_EQ(KeptTemplate(ctx_.files, "INFO.SV", lines), 0);
  };
  keep();
  NoteRunChange(ctx_.files, "out/server.001", RunChange::kMade);
  NoteRunChange(ctx_.files, "hold\\JA1ABC.001", RunChange::kDeleted);
  EXPECT_EQ(ctx_.files.keptTemplates.size(), 2u);
  NoteRunChange(ctx_.files, "JA1ABC.001", RunChange::kMade);
  EXPECT_TRUE(ctx_.files.keptTemplates.empty());
  keep();
  NoteRunChange(ctx_.files, "area\\other.txt", RunChange::kDeleted);
  EXPECT_TRUE(ctx_.files.keptTemplates.empty());
}

// The run's own files made and deleted in the output directory are entered
// into the names read, as if read again.
TEST_F(ReplyTest, ReplyNumberingFollowsTheRunsOwnChanges) {
  WriteFile("out/.server.002", "");  // pending: the search for the highest never sees it
  EXPECT_EQ(NextReply(), "out/server.001");
  fs::remove("out/.server.002");
  NoteRunChange(ctx_.files, "out\\.server.002", RunChange::kDeleted);
  WriteFile("out/server.003", "");
  NoteRunChange(ctx_.files, "out/server.003", RunChange::kMade);
  EXPECT_EQ(NextReply(), "out/server.002");
  EXPECT_EQ(NextReply(), "out/server.004");
}

TEST_F(ReplyTest, ReplyNumberingPastThreeDigits) {
  WriteFile("out/server.999", "");
  EXPECT_EQ(NextReply(), "out/server.1000");
  ctx_.files.replyNumbers = ReplyNumbers();
  WriteFile("out/server.1000", "");  // read back whole, never replaced
  EXPECT_EQ(NextReply(), "out/server.1001");
}

TEST_F(ReplyTest, ReplyNumberingEmptyOutput) {
  WriteFile("out/PROCESS.BAT", "");
  EXPECT_EQ(NextReply(), "out/server.001");
  EXPECT_EQ(NextReply(), "out/server.002");
}

TEST_F(ReplyTest, HeldNumbering) {
  EXPECT_EQ(NextHeld("JA1ABCD"), "hold\\JA1ABC.001");
  EXPECT_EQ(ctx_.command.heldNumber, 1);
  WriteFile("hold/JA1ABC.001", "");
  WriteFile("hold/JA1ABC.007", "");
  WriteFile("hold/JA1XYZ.020", "");
  EXPECT_EQ(NextHeld("JA1ABC"), "hold\\JA1ABC.008");
  EXPECT_EQ(ctx_.command.heldNumber, 8);
  WriteFile("hold/JA1ABC.008", "");  // looked up anew on every call
  EXPECT_EQ(NextHeld("JA1ABC"), "hold\\JA1ABC.009");
  // Names that begin with "." are hidden from the search; the numbers in
  // use are still never given again.
  for (const std::string call : {"", ".AB"}) {
    WriteFile("hold/" + call + ".001", "kept");
    WriteFile("hold/" + call + ".002", "kept");
    EXPECT_EQ(NextHeld(call), "hold\\" + call + ".003") << call;
    EXPECT_EQ(ctx_.command.heldNumber, 3) << call;
  }
}

TEST_F(ReplyTest, CallsignsThatNameNoHeldFile) {
  EXPECT_TRUE(CallsignNamesHeldFile("JA1ABC"));
  EXPECT_TRUE(CallsignNamesHeldFile("JA1ABC.."));  // the dots are cut off
  EXPECT_TRUE(CallsignNamesHeldFile("A.B"));
  for (const std::string& call :
       std::vector<std::string>{"..\\x", "A\\B", "A/B", "C:X", "A..B", "JA\tAB", "\x1f",
                                std::string("JA\0AB", 5), std::string("\0", 1)}) {
    EXPECT_FALSE(CallsignNamesHeldFile(call)) << call;
  }
  EXPECT_TRUE(CallsignNamesHeldFile("JA1ABC\x01"));  // the control byte is cut off
  ctx_.message.header.fromCall = "A\\..";
  WriteFile("FILE.SV", "text\r\n");
  Write("FILE.SV", ReplyPlace::kHoldDirectory);
  EXPECT_EQ(ctx_.files.repliesMade, 0);
  EXPECT_TRUE(fs::is_empty("hold"));
  EXPECT_FALSE(fs::exists("A"));
}

// Every name in use is stepped past, whatever it is and also when the
// search cannot see it; past 32767 the names run downwards and still never
// replace one.
TEST_F(ReplyTest, NumberingStepsPastEveryNameInUse) {
  struct Case {
    const char* what;
    std::vector<std::string> files, dirs;
    std::vector<std::string> next;
  };
  const Case cases[] = {
      {"directory", {"server.001"}, {"server.002"}, {"out/server.003", "out/server.004"}},
      {"pending name", {"server.001", ".server.002"}, {}, {"out/server.003"}},
      {"hidden and later names", {".server.001", "server.002.x"}, {}, {"out/server.002"}},
      {"past 32767", {"server.32767"}, {}, {"out/server.32768", "out/server.32766"}},
  };
  for (const Case& c : cases) {
    fs::remove_all("out");
    fs::create_directory("out");
    for (const std::string& f : c.files) WriteFile("out/" + f, "old");
    for (const std::string& d : c.dirs) fs::create_directory("out/" + d);
    ctx_.files.replyNumbers = ReplyNumbers();
    for (const std::string& name : c.next) EXPECT_EQ(NextReply(), name) << c.what;
  }
  WriteFile("hold/JA1ABC.001", "");
  WriteFile("hold/.JA1ABC.002", "");  // pending
  fs::create_directory("hold/JA1ABC.003");
  EXPECT_EQ(NextHeld("JA1ABC"), "hold\\JA1ABC.004");
}

// A name in use, made after the number was given, is never replaced.
TEST_F(ReplyTest, CompletingNeverReplaces) {
  auto complete = [](const std::string& name) {
    platform::TextWriter out;
    EXPECT_EQ(out.CreateHidden(name, platform::PendingName(name)), 0);
    out.WriteLine("new");
    return out.CloseAs(name);
  };
  WriteFile("out/server.001", "old");
  EXPECT_EQ(complete("out/server.001"), EEXIST);
  EXPECT_EQ(ReadFile("out/server.001"), "old");
  EXPECT_EQ(complete("out/server.002"), 0);
  EXPECT_EQ(ReadFile("out/server.002"), "new\r\n");
}

// Where every name is in use the probe ends, and the run ends as for a
// file that cannot be created. A NUL cuts each host name to one that
// exists, so every number seems taken.
TEST_F(ReplyTest, NoFreeNumberEndsTheRun) {
  WriteFile("hold/A", "");
  EXPECT_EXIT(NextHeld(std::string("A\0B", 3)), ::testing::ExitedWithCode(EEXIST), "");
  ctx_.config.outputDir.value = std::string("out/\0", 5);
  EXPECT_EXIT(NextReply(), ::testing::ExitedWithCode(EEXIST), "");
}

TEST_F(ReplyTest, PendingRepliesOfAnEarlierRunAreRemoved) {
  for (const char* name : {".server.007", ".server.1000", ".server.x", ".server.", ".notes",
                           "server.008", ".rep_server.003"}) {
    WriteFile(std::string("out/") + name, "x");
  }
  // The empty name reserved for a pending reply goes with it; an empty
  // file without a pending reply beside it stays.
  WriteFile("out/server.007", "");
  WriteFile("out/server.009", "");
  // No journal, or one of an earlier build, does not say which numbers its
  // run took: every pending name goes.
  RemovePendingReplies(ctx_.config.outputDir.value, ctx_.files.journal);
  EXPECT_FALSE(fs::exists("out/.server.007"));
  EXPECT_FALSE(fs::exists("out/server.007"));
  EXPECT_FALSE(fs::exists("out/.server.1000"));
  for (const char* kept :
       {".server.x", ".server.", ".notes", "server.008", "server.009", ".rep_server.003"}) {
    EXPECT_TRUE(fs::exists(std::string("out/") + kept)) << kept;
  }
  // The output directory as a prefix of the names.
  ctx_.config.outputDir.value = "out/rep_";
  RemovePendingReplies(ctx_.config.outputDir.value, ctx_.files.journal);
  EXPECT_FALSE(fs::exists("out/.rep_server.003"));
  EXPECT_TRUE(fs::exists("out/.server.x"));
}

// What the journal's reply table does not hold goes; names the numbering
// cannot make, other kinds of entry and other prefixes stay. Then the
// table is that of the names left, and durable.
TEST_F(ReplyTest, RepliesOfUncommittedMessagesAreRemoved) {
  const std::string& prefix = ctx_.config.outputDir.value;
  for (const char* name : {"server.001", "server.002", "server.12345", "server.0-1", "server.-01",
                           "server.x", "server.0002", "rep_server.005", "notes"}) {
    WriteFile(std::string("out/") + name, "x");
  }
  fs::create_directory("out/server.003");
  Journal& journal = ctx_.files.journal;
  // The first run: no table, nothing removed.
  RemoveUncommittedReplies(prefix, journal);
  EXPECT_TRUE(fs::exists("out/server.002"));
  ASSERT_TRUE(journal.RepliesTabled(prefix));
  // A table of 001 and 12345 (which may stand for -12345 too), of a run
  // that took the numbers 001, 002, 12345 and -1; 020 is the sysop's.
  journal.SetReplyTable(prefix, {});
  ASSERT_EQ(journal.MayMakeReplies({BitOf(1), BitOf(2), BitOf(12345), BitOf(-12345), BitOf(-1)}),
            0);
  WriteFile("out/server.020", "the sysop's");
  StageOutputReply(journal, prefix, prefix + "server.001");
  journal.CompleteMessage(0, "");
  StageOutputReply(journal, prefix, prefix + "server.002");
  journal.DropMessage();  // 002's message was not completed
  StageOutputReply(journal, prefix, prefix + "server.12345");
  journal.CompleteMessage(0, "");
  EXPECT_EQ(journal.ReplyTable()->names.count(), 3u);
  (void)journal.TakeDroppedReplies();
  fs::remove("out/server.001");  // taken by the BBS
  RemoveUncommittedReplies(prefix, journal);
  EXPECT_FALSE(fs::exists("out/server.002"));
  EXPECT_FALSE(fs::exists("out/server.0-1"));
  for (const char* kept : {"server.12345", "server.-01", "server.x", "server.0002", "server.003",
                           "rep_server.005", "notes", "server.020"}) {
    EXPECT_TRUE(fs::exists(std::string("out/") + kept)) << kept;
  }
  // 001 may be given again: the durable table no longer holds it. The
  // sysop's 020 is kept from now on, and no number is taken any more.
  EXPECT_EQ(journal.ReplyTable()->names.count(), 4u);  // 12345 twice, 003, 020
  std::string bytes;
  ASSERT_EQ(platform::ReadWholeFile(kJournalName, bytes), 0);
  std::uint64_t whole = 0;
  const std::vector<JournalRecord> records = DecodeJournal(bytes, whole);
  ASSERT_FALSE(records.empty());
  ASSERT_TRUE(records.back().replies.has_value());
  EXPECT_EQ(records.back().replies->prefix, prefix);
  EXPECT_EQ(records.back().replies->names, journal.ReplyTable()->names);
  ASSERT_TRUE(records.back().replies->mayMake.has_value());
  EXPECT_TRUE(records.back().replies->mayMake->none());
}

// A restart removes the pending names and replies under the numbers the
// journal says the run took, and no other: the sysop's own, put there
// before the run (numbered inside the run's numbers) or after it (above
// them), stay. A journal of an earlier build does not say: every name not
// in its table goes, for that one restart.
TEST_F(ReplyTest, ARestartRemovesOnlyNamesUnderNumbersTheRunTook) {
  const std::string& prefix = ctx_.config.outputDir.value;
  struct Case {
    const char* what;
    std::optional<std::bitset<65536>> mayMake;
    std::vector<std::string> gone;
    std::vector<std::string> kept;
  };
  std::bitset<65536> taken;
  for (const int number : {2, 3, 5, 6}) taken.set(BitOf(number));
  const std::vector<Case> cases = {
      {"numbers taken",
       taken,
       {"server.002", "server.003", ".server.005", "server.006", ".server.006"},
       {"server.001", "server.004", ".server.007", "server.050", ".server.051"}},
      {"none taken",
       std::bitset<65536>(),
       {},
       {"server.001", "server.002", "server.003", "server.004", ".server.005", "server.006",
        ".server.006", ".server.007", "server.050", ".server.051"}},
      {"an earlier build",
       std::nullopt,
       {"server.002", "server.003", ".server.005", "server.006", ".server.006", ".server.007",
        "server.050", ".server.051"},
       {"server.001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("out");
    fs::create_directory("out");
    fs::remove(kJournalName);
    // 001 committed; 004 the sysop's before the run, which stepped past it.
    for (const char* name :
         {"server.001", "server.002", "server.003", "server.004", ".server.005", "server.006",
          ".server.006", ".server.007", "server.050", ".server.051"}) {
      WriteFile(std::string("out/") + name, "x");
    }
    JournalReplyTable table{prefix, {}, c.mayMake};
    table.names.set(BitOf(1));
    table.names.set(BitOf(4));
    WriteFile(kJournalName, EncodeJournalRecord(1, {}, {}, table));
    Journal& journal = ctx_.files.journal;
    ASSERT_EQ(journal.Open(StationNames()), 0);
    RemovePendingReplies(prefix, journal);
    RemoveUncommittedReplies(prefix, journal);
    for (const std::string& name : c.gone) EXPECT_FALSE(fs::exists("out/" + name)) << name;
    for (const std::string& name : c.kept) EXPECT_TRUE(fs::exists("out/" + name)) << name;
    // The next restart finds the numbers said, none taken: what the sysop
    // puts there now stays.
    WriteFile("out/server.007", "the sysop's");
    WriteFile("out/.server.008", "the sysop's");
    ASSERT_EQ(journal.Open(StationNames()), 0);
    RemovePendingReplies(prefix, journal);
    RemoveUncommittedReplies(prefix, journal);
    EXPECT_TRUE(fs::exists("out/server.007"));
    EXPECT_TRUE(fs::exists("out/.server.008"));
  }
}

TEST_F(ReplyTest, HeldReplyGoesToHoldDirectory) {
  WriteFile("FILE.SV", "SP $t\r\nheld $N\r\n");
  Write("FILE.SV", ReplyPlace::kHoldDirectory);
  EXPECT_EQ(ReadFile("hold/JA1ABC.001"), "SP JA1ABC\r\nheld 1\r\n/EX\r\n");
  EXPECT_EQ(ctx_.files.repliesMade, 1);
  EXPECT_EQ(ctx_.files.replyNumbers.last, 0);
}

TEST_F(ReplyTest, FindDirectory) {
  AddDirectory('A', "files/a/", "First");
  AddDirectory('B', "", "Empty");
  AddDirectory('A', "files/other/", "Second");
  EXPECT_EQ(FindDirectory(ctx_.config.directoryList, 'A'), "files/a/");
  EXPECT_EQ(FindDirectory(ctx_.config.directoryList, 'B'), "");
  EXPECT_EQ(FindDirectory(ctx_.config.directoryList, 'a'), "");
  EXPECT_EQ(FindDirectory(ctx_.config.directoryList, 'Z'), "");
}

TEST_F(ReplyTest, HeadAppendixAndTail) {
  ctx_.command.currentCommand = "D";  // file contents
  ctx_.command.currentFilePath = "spool.txt";
  WriteFile("spool.txt", "raw $t\r\n");
  struct Case {
    std::string templ, expected;
  };
  const Case cases[] = {
      // No "$C": the template whole, expanded; no appendix.
      {"SP $t\r\nbody\r\n", "SP JA1ABC\r\nbody\r\n/EX\r\n"},
      // "$C " and "$Cx" are dropped in the head and mark nothing; a second
      // "$C" in the tail is an empty line.
      {"a\r\n$C \r\n$Cx\r\nb\r\n$C\r\nc $t\r\n$C\r\n",
       "a\r\nb\r\nraw $t\r\nc JA1ABC\r\n\r\n/EX\r\n"},
      {"$C\r\n", "raw $t\r\n/EX\r\n"},
      {"", "/EX\r\n"},
      // The last line of the template begins with "$C": dropped, and the
      // appendix follows.
      {"a\r\n$", "a\r\nraw $t\r\n/EX\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Reply(c.templ), c.expected) << c.templ;
}

TEST_F(ReplyTest, NameLogConsoleAndCount) {
  ASSERT_NO_FATAL_FAILURE(testkit::AttachEmptyLog(ctx_.files));
  ctx_.config.logEnabled.value = true;
  ctx_.config.consoleEnabled = true;
  WriteFile("HELP.SV", "$d\r\n");
  testing::internal::CaptureStdout();
  Write("HELP.SV", ReplyPlace::kOutputDirectory);
  platform::ConsoleFlush();
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(console, "HELP.SV:  JA1ABC@JA1XYZ ---> out/server.001\n");
  EXPECT_EQ(ReadFile("LOG.SV"), "      HELP.SV -> out/server.001\r\n");
  EXPECT_EQ(ReadFile("out/server.001"), " \r\n/EX\r\n");  // no command yet: a blank
  EXPECT_EQ(ctx_.files.repliesMade, 1);
}

TEST_F(ReplyTest, CommandLetter) {
  struct Case {
    std::string command;
    char letter;
  };
  const Case cases[] = {{"W", '*'},  {"w", '*'}, {"wa", 'A'}, {"WB", 'B'}, {"Da", 'A'},
                        {"PX", 'X'}, {"F", ' '}, {"!", ' '},  {"", ' '},   {"D", ' '}};
  WriteFile("T.SV", "");
  for (const Case& c : cases) {
    ctx_.command.currentCommand = c.command;
    Write("T.SV", ReplyPlace::kOutputDirectory);
    EXPECT_EQ(ctx_.command.commandLetter, c.letter) << c.command;
  }
}

TEST_F(ReplyTest, DirectoryIndex) {
  AddDirectory('A', "files/a/", "Tools");
  AddDirectory('B', "files/b/", "Logs");
  ctx_.command.currentCommand = "W";
  EXPECT_EQ(Reply("$C\r\n"), "A directory : Tools\r\nB directory : Logs\r\n/EX\r\n");
}

TEST_F(ReplyTest, ListingOfOneDirectory) {
  AddDirectory('A', "files/a/", "Tools");
  ctx_.command.currentCommand = "wa";
  struct Case {
    int files;
    std::string listing;
  };
  // 18 characters each: a blank, the name padded to 12, the size to 5.
  const std::string e0 = " F0.TXT        1k|";
  const std::string e1 = " F1.TXT        1k|";
  const std::string e2 = " F2.TXT        1k|";
  const std::string e3 = " F3.TXT        1k|";
  const std::string e4 = " F4.TXT        1k|";
  const Case cases[] = {
      {0, "\r\n0 file(s) was found.\r\n"},
      {4, e0 + e1 + e2 + e3 + "\r\n\r\n4 file(s) was found.\r\n"},
      {5, e0 + e1 + e2 + e3 + "\r\n" + e4 + "\r\n5 file(s) was found.\r\n"},
  };
  for (const Case& c : cases) {
    fs::remove_all("files");
    fs::create_directories("files/a");
    MakeFiles("files/a", c.files);
    EXPECT_EQ(Reply("$C\r\n"), "WA :\r\n" + c.listing + "/EX\r\n") << c.files;
  }
}

TEST_F(ReplyTest, ListingSizesAndMask) {
  AddDirectory('A', "files/a/", "Tools");
  fs::create_directories("files/a");
  WriteFile("files/a/SMALL.TXT", std::string(1023, 'x'));
  WriteFile("files/a/EXACT.TXT", std::string(1024, 'x'));
  WriteFile("files/a/OTHER.DAT", "");
  ctx_.command.currentCommand = "WA";
  ctx_.command.currentCommandArg = "*.txt";
  EXPECT_EQ(Reply("$C\r\n"),
            "WA *.txt:\r\n EXACT.TXT     2k| SMALL.TXT     1k|\r\n"
            "2 file(s) was found.\r\n/EX\r\n");
  // 32 MB and more: the true kilobytes plus one, wider than the column.
  std::filesystem::resize_file("files/a/OTHER.DAT", 40u << 20);
  ctx_.command.currentCommandArg = "*.dat";
  EXPECT_EQ(Reply("$C\r\n"),
            "WA *.dat:\r\n OTHER.DAT   40961k|\r\n1 file(s) was found.\r\n/EX\r\n");
  // A mask with a directory separator finds nothing.
  for (const char* mask : {"../*.*", "..\\*.*", "/etc/*"}) {
    ctx_.command.currentCommandArg = mask;
    EXPECT_EQ(Reply("$C\r\n"),
              "WA " + std::string(mask) + ":\r\n\r\n0 file(s) was found.\r\n/EX\r\n");
  }
}

TEST_F(ReplyTest, ListingOfUnknownDirectory) {
  AddDirectory('A', "files/a/", "Tools");
  AddDirectory('E', "", "No path");
  ctx_.config.consoleEnabled = true;
  for (const char* command : {"WQ", "WE"}) {
    ctx_.command.currentCommand = command;
    testing::internal::CaptureStdout();
    const std::string reply = Reply("head\r\n$C\r\ntail\r\n");
    platform::ConsoleFlush();
    const std::string console = testing::internal::GetCapturedStdout();
    const std::string notFound = "Not found directory : " + std::string(1, command[1]);
    EXPECT_EQ(reply, "head\r\nW" + std::string(1, command[1]) + " :\r\n" + notFound +
                         "\r\ntail\r\n/EX\r\n");
    EXPECT_EQ(console.substr(0, notFound.size() + 1), notFound + "\n");
  }
}

TEST_F(ReplyTest, ListingOfEveryDirectory) {
  AddDirectory('A', "files/a/", "Tools");
  AddDirectory('E', "", "No path");  // lists nothing, not the current directory
  AddDirectory('B', "files/b/", "Logs");
  MakeFiles("files/a", 3);
  MakeFiles("files/b", 2);
  ctx_.command.currentCommand = "F";
  // The count runs over the whole appendix: B's second file ends the line.
  EXPECT_EQ(Reply("$C\r\n"),
            "A directory : Tools\r\n"
            " F0.TXT        1k| F1.TXT        1k| F2.TXT        1k|\r\n"
            "E directory : No path\r\n\r\n"
            "B directory : Logs\r\n"
            " F0.TXT        1k|\r\n"
            " F1.TXT        1k|\r\n"
            "\r\n5 file(s) was found.\r\n/EX\r\n");
}

TEST_F(ReplyTest, FileContentsThatNoLongerOpen) {
  ctx_.command.currentCommand = "!";
  ctx_.command.currentFilePath = "gone.txt";
  EXPECT_EQ(Reply("a\r\n$C\r\nb\r\n"), "a\r\nb\r\n/EX\r\n");
}

}  // namespace

}  // namespace krv
