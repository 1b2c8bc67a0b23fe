// End-to-end tests of build/bin/qormedit: command scripts on standard input
// against small registers in temporary directories, and one session in a
// real terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testkit/run.h"

namespace krv {

namespace {

const std::string kBanner =
    "KRV-Server Administration command QORMEDIT v0.01\n"
    "Copyright (C) 2026 The KRV-Server developers.\n";
// The prompt ends without a newline and scripted input is not echoed, so in an expected output the
// next text follows it directly. Two prompts in a row stand for a command that printed nothing: "A
// ja1abc" and then "Q" give kP + kP + kDone.
const std::string kP = "Command(List,Add,Edit,Delete,Help,Quit): ";
// Leaving edit mode puts one newline after this prompt, whether by a blank line, Q or a D that
// succeeds. The end of the input leaves edit mode and then quits, which gives two: "\n\n" before
// kDone.
const std::string kS = "  SubCommand(Delete,Vacation_server,File_server,Invoice,eXclude,Help): ";
// Stands for a planned end with exit code 0. A delete that finds no user ends with code 1 and a
// fatal error with its own code, both without this line.
const std::string kDone = "KRV-Server Administration program was done...\n";
// Heading of the L command's table, the one with a Total column. Its rows end with kListEnd, which
// is missing when a fatal error cuts the list short.
const std::string kListHead = "  Callsign___First____Last___Mail_Server__Total_Invoice_Exclusive\n";
const std::string kListEnd = "  ---------------------------------------------------------------\n";
// Heading of the single user shown in edit mode. It has no Total column, so a row made for the
// list does not fit under it.
const std::string kShowHead = "  Callsign___First____Last___Mail_Server_Invoice_Exclusive\n";
// Printed for a V or F whose number is missing or refused ("V 1x", "F", "V +5"). The editor then
// leaves edit mode and still writes the record, so its last date changes though its counts do not.
const std::string kNumberError = "Error : Nothing number (How to use : 'V number' or 'F number')\n";
// The standard error half of error 5, for a register whose size leaves bytes over after the last
// whole record. Standard output carries the shorter "fatal error 5" line.
const std::string kNotWholeRecords =
    "qormedit: the user register is not a whole number of records: USER.SV: Input/output error "
    "(exit code 5)\n";

using testkit::RegisterRecord;
using testkit::Today;

// A record that another program wrote: junk after every text's length and
// attribute bits 2 to 7 set (bit 0 too, bit 1 not).
const std::string kForeign(
    "\x04JA9Fzz"
    "\x02\x00"
    "\x01\x00"
    "\x04"
    "9501??"
    "\x06"
    "950307"
    "\xFD",
    26);

// One run of the editor: the register before, the commands, and all that must hold afterwards. In
// both register fields an empty optional means no file, while "" means a file of zero bytes; the
// editor treats the two differently, listing "Nothing file" for the first and an empty table for
// the second.
struct Script {
  // Becomes part of the test's name, so it must be unique and made of characters googletest allows
  // there.
  const char* name;
  std::optional<std::string> before;  // USER.SV, or none
  bool readOnly;
  // Given whole as standard input. Where it stops without a Q, the script tests what the end of
  // the input does.
  std::string input;
  int exitCode;
  // Compared exactly and in full, prompts included, so a changed blank in any message fails the
  // scripts that print it.
  std::string output;                // after the banner
  std::optional<std::string> after;  // USER.SV afterwards, or none
  // Defaults to empty, so a script that leaves it out also demands that nothing was written to
  // standard error.
  std::string error = "";            // standard error: the cause of an unplanned end
};

// Each entry is {name, before, read-only, input, exit code, output, after, error}. Some inputs are
// built to hit a limit: in the 255-byte case "A" and 252 blanks take 253 bytes, which leaves room
// for two of the six letters of "ABCDEF", so the user stored is "AB".
std::vector<Script> Scripts() {
  // The date the editor writes as the last date of a record it adds or changes; a new record gets
  // it as the first date too. An existing first date stays, so editing abc turns 950101/950102
  // into 950101/t.
  const std::string t = Today();
  // Counts 3 and 12 give the total 15, and the attribute byte 0 gives NO in both flag columns.
  const std::string abc = RegisterRecord("JA1ABC", 3, 12, "950101", "950102", 0);
  // The values reach the edges of the list: 30000 + 30000 = 60000 does not fit a signed 16-bit
  // total and shows as 60000 - 65536 = -5536. The first date has four characters instead of six,
  // and attribute 3 sets bit 0 (invoice) and bit 1 (exclusive), so both columns say YES.
  const std::string xyz = RegisterRecord("JA2XYZ", 30000, 30000, "9502", "950202", 3);
  // Callsigns are right-aligned in ten columns. That is why the user added without a callsign is
  // expected as twelve blanks before its date: ten for the name and two between the columns.
  const std::string abc_line = "    JA1ABC  950101  950102      3     12     15      NO    NO\n";
  const std::string xyz_line = "    JA2XYZ  9502  950202  30000  30000  -5536     YES   YES\n";
  const std::string help =
      "  L          : List all user\n"
      "  A callsign : Add user\n"
      "  E callsign : Edit user\n"
      "  D callsign : Delete user\n"
      "  H          : display this Help\n"
      "  Q          : Quit\n";
  // Asking for this help changes nothing in the record: the user is shown again with the old last
  // date.
  const std::string sub_help =
      "    D        : Delete this user\n"
      "    V number : Vacation server times\n"
      "    F number : File server times\n"
      "    I        : Invoice available (turn on)\n"
      "    X        : eXclude this user (turn on)\n"
      "    H        : display this Help\n";
  // Builds the screen edit mode prints on entry and again after a sub-command that keeps it open.
  // The texts are put in as they stand, so callers pad them: the callsign to eight characters,
  // each count to five.
  const auto show = [&](const std::string& call, const std::string& first, const std::string& last,
                        const std::string& counts, const std::string& flags) {
    return kShowHead + "  " + call + "  " + first + "  " + last + "  " + counts + "   " + flags +
           "\n";
  };
  // A callsign not yet in the register shows " First" where the dates go, with the invoice already
  // on. The record is written on leaving edit mode, so a D before that finds no such user and ends
  // with code 1.
  const std::string new_abc = show("  JA1ABC", " First", " First", "    0      0", "  YES    NO");
  return {
      {"MissingRegisterListsNothingAndDeleteRefuses", std::nullopt, false, "L\nD JA1ABC\n", 1,
       kP + "Nothing file: USER.SV\n" + kP + "callsign is no server user !\n", std::nullopt},
      {"AddCreatesTheRegister", std::nullopt, false, "a ja1abc\nlist\nQuit\n", 0,
       kP + kP + kListHead + "    JA1ABC  " + t + "  " + t +
           "      0      0      0     YES    NO\n" + kListEnd + kP + kDone,
       RegisterRecord("JA1ABC", 0, 0, t, t, 1)},
      {"EmptyRegisterListsHeaderAndClosingLine", "", false, "l\nq\n", 0,
       kP + kListHead + kListEnd + kP + kDone, ""},
      {"ListShowsColumnsAndSixteenBitTotal", abc + xyz, false, "LIST\nq\n", 0,
       kP + kListHead + abc_line + xyz_line + kListEnd + kP + kDone, abc + xyz},
      {"ForeignRecordIsListedAndKeptByteForByteByDelete", kForeign + abc, false, "L\nD ja1abc\nQ\n",
       0,
       kP + kListHead + "      JA9F  9501  950307      2      1      3     YES    NO\n" + abc_line +
           kListEnd + kP + kP + kDone,
       kForeign},
      {"AddRewritesAForeignRecordInOurForm", kForeign, false, "A ja9f\nQ\n", 0, kP + kP + kDone,
       RegisterRecord("JA9F", 2, 1, "9501", t, 1)},
      {"DuplicatesAddTouchesFirstDeleteDropsAll", abc + xyz + abc, false, "A JA1ABC\nD JA1ABC\nQ\n",
       0, kP + kP + kP + kDone, xyz},
      {"SevenCharacterCallsignWorksOnItsFirstSix", abc + xyz, false,
       "E ja1abcd\nv 5\n\nD ja1abcd\nQ\n", 0,
       kP + show(" JA1ABCD", "950101", "950102", "    3     12", "   NO    NO") + kS +
           show(" JA1ABCD", "950101", t, "    5     12", "   NO    NO") + kS + "\n" + kP + kP +
           kDone,
       RegisterRecord("JA1ABC", 5, 12, "950101", t, 0) + xyz},
      {"NegativeNumbersWhereverTheMinusStands", abc, false, "E JA1ABC\nV -3\nF 3-\nx\nQ\nQ\n", 0,
       kP + show("  JA1ABC", "950101", "950102", "    3     12", "   NO    NO") + kS +
           show("  JA1ABC", "950101", t, "   -3     12", "   NO    NO") + kS +
           show("  JA1ABC", "950101", t, "   -3     -3", "   NO    NO") + kS +
           show("  JA1ABC", "950101", t, "   -3     -3", "   NO   YES") + kS + "\n" + kP + kDone,
       RegisterRecord("JA1ABC", -3, -3, "950101", t, 2)},
      {"NumberWrapsInSixteenBits", abc, false, "E JA1ABC\nVacation_server 40000\nq\nQ\n", 0,
       kP + show("  JA1ABC", "950101", "950102", "    3     12", "   NO    NO") + kS +
           show("  JA1ABC", "950101", t, "25536     12", "   NO    NO") + kS + "\n" + kP + kDone,
       RegisterRecord("JA1ABC", -25536, 12, "950101", t, 0)},
      {"RefusedNumbersLeaveEditModeAndWriteOnceMore", abc, false,
       "E JA1ABC\nV 1x\nE JA1ABC\nF\nE JA1ABC\nV +5\nQ\n", 0,
       kP + show("  JA1ABC", "950101", "950102", "    3     12", "   NO    NO") + kS +
           kNumberError + "\n" + kP + show("  JA1ABC", "950101", t, "    3     12", "   NO    NO") +
           kS + kNumberError + "\n" + kP +
           show("  JA1ABC", "950101", t, "    3     12", "   NO    NO") + kS + kNumberError + "\n" +
           kP + kDone,
       RegisterRecord("JA1ABC", 3, 12, "950101", t, 0)},
      {"InvoiceTogglesTwiceHelpWritesNothing", abc, false, "E JA1ABC\ni\nI\nh\n\nQ\n", 0,
       kP + show("  JA1ABC", "950101", "950102", "    3     12", "   NO    NO") + kS +
           show("  JA1ABC", "950101", t, "    3     12", "  YES    NO") + kS +
           show("  JA1ABC", "950101", t, "    3     12", "   NO    NO") + kS + sub_help +
           show("  JA1ABC", "950101", t, "    3     12", "   NO    NO") + kS + "\n" + kP + kDone,
       RegisterRecord("JA1ABC", 3, 12, "950101", t, 0)},
      {"HelpWritesNothingAndDeleteLeavesEditMode", abc, false, "E JA1ABC\nH\nD\nQ\n", 0,
       kP + show("  JA1ABC", "950101", "950102", "    3     12", "   NO    NO") + kS + sub_help +
           show("  JA1ABC", "950101", "950102", "    3     12", "   NO    NO") + kS + "\n" + kP +
           kDone,
       ""},
      {"EditOfNewCallsignCreatesItOnLeaving", std::nullopt, false, "E ja1abc\n\nQ\n", 0,
       kP + new_abc + kS + "\n" + kP + kDone, RegisterRecord("JA1ABC", 0, 0, t, t, 1)},
      {"EditModeDeleteOfUnwrittenCallsignEndsWithOne", abc, false, "E JA2XYZ\nd\n", 1,
       kP + show("  JA2XYZ", " First", " First", "    0      0", "  YES    NO") + kS +
           "callsign is no server user !\n",
       abc},
      {"EditWithoutCallsign", abc, false, "E\nQ\n", 0,
       kP + "  Nothing callsign...(How to use: E callsign).\n" + kP + kDone, abc},
      {"HelpBlankAndUnknownCommands", abc, false, "H\n\n   \nx\n?\nq\n", 0,
       kP + help + kP + " Use 'Q' command to quit.\n" + kP + " Use 'Q' command to quit.\n" + kP +
           "Command 'x' was not understood...\n" + kP + "Command '?' was not understood...\n" + kP +
           kDone,
       abc},
      {"AddWithoutCallsignAppendsAnEmptyOneAndDeleteRemovesIt", abc, false, "A\nL\nD\nQ\n", 0,
       kP + kP + kListHead + abc_line + std::string(12, ' ') + t + "  " + t +
           "      0      0      0     YES    NO\n" + kListEnd + kP + kP + kDone,
       abc},
      {"CommandLineIsCutTo255Bytes", std::nullopt, false,
       "A" + std::string(252, ' ') + "ABCDEF\nQ\n", 0, kP + kP + kDone,
       RegisterRecord("AB", 0, 0, t, t, 1)},
      {"EndOfInputAtCommandPromptActsAsQuit", abc, false, "L", 0,
       kP + kListHead + abc_line + kListEnd + kP + "\n" + kDone, abc},
      {"EndOfInputInEditModeLeavesItWritingAndQuits", std::nullopt, false, "E JA1ABC\n", 0,
       kP + new_abc + kS + "\n\n" + kDone, RegisterRecord("JA1ABC", 0, 0, t, t, 1)},
      {"ReadOnlyRegisterCountsAsMissing", abc, true, "L\nD JA1ABC\n", 1,
       kP + "Nothing file: USER.SV\n" + kP + "callsign is no server user !\n", abc},
      {"ReadOnlyRegisterMakesAddFail", abc, true, "A JA1ABC\nQ\n", 13,
       kP + "QORMEDIT: fatal error 13 (Permission denied)\n", abc,
       "qormedit: cannot write the user register: USER.SV: Permission denied (exit code 13)\n"},
      {"IncompleteRecordEndsListWithAFatalError", abc + "X", false, "L\nQ\n", 5,
       kP + kListHead + abc_line + "QORMEDIT: fatal error 5 (Input/output error)\n", abc + "X",
       kNotWholeRecords},
      {"IncompleteRecordStopsDeleteAndKeepsTheRegister", abc + "X", false, "D JA1ABC\nQ\n", 5,
       kP + "QORMEDIT: fatal error 5 (Input/output error)\n", abc + "X", kNotWholeRecords},
      // The input's lines end as text lines do: CR, CR LF or LF.
      {"CarriageReturnLineEnds", std::nullopt, false, "A ja1abc\rL\rQ\r", 0,
       kP + kP + kListHead + "    JA1ABC  " + t + "  " + t +
           "      0      0      0     YES    NO\n" + kListEnd + kP + kDone,
       RegisterRecord("JA1ABC", 0, 0, t, t, 1)},
      {"MixedLineEnds", abc, false, "E JA1ABC\r\nV 5\r\rD JA2XYZ\nQ\n", 1,
       kP + show("  JA1ABC", "950101", "950102", "    3     12", "   NO    NO") + kS +
           show("  JA1ABC", "950101", t, "    5     12", "   NO    NO") + kS + "\n" + kP +
           "callsign is no server user !\n",
       RegisterRecord("JA1ABC", 5, 12, "950101", t, 0)},
      // Ctrl-Z ends the input as its end does; what follows is not read.
      {"CtrlZEndsTheInput", abc, false,
       "A JA2XYZ\r\n\x1a"
       "D JA1ABC\r\nQ\r\n",
       0, kP + kP + "\n" + kDone, abc + RegisterRecord("JA2XYZ", 0, 0, t, t, 1)},
      {"CtrlZInEditMode", abc, false, "E JA1ABC\r\nV 7\x1a\r\nD\r\n", 0,
       kP + show("  JA1ABC", "950101", "950102", "    3     12", "   NO    NO") + kS +
           show("  JA1ABC", "950101", t, "    7     12", "   NO    NO") + kS + "\n\n" + kDone,
       RegisterRecord("JA1ABC", 7, 12, "950101", t, 0)},
  };
}

// QORMEDIT in `dir`, reading its commands from `input`.
testkit::RunResult RunEditor(const testkit::ScratchDir& dir, const std::string& input,
                             const std::vector<std::string>& args = {}) {
  testkit::RunOptions options;
  // The editor opens USER.SV by its bare name, so the working directory decides which register it
  // edits.
  options.cwd = dir.path();
  options.input = input;
  return testkit::Run(testkit::Program("qormedit"), args, options);
}

// googletest finds this by its name and argument type when it prints a parameter. Without it, it
// would choose a form of its own for a struct full of binary records.
void PrintTo(const Script& script, std::ostream* out) {
  *out << script.name;
}

// Holds no state: each script gets its own scratch directory in the test body, so the scripts can
// run in any order.
class QormeditScript : public ::testing::TestWithParam<Script> {};

TEST_P(QormeditScript, Runs) {
  const Script& script = GetParam();
  testkit::ScratchDir dir;
  const std::string user = dir / "USER.SV";
  // Tests whether there is a value, not whether it is empty: a script with "" still gets a
  // register file of zero bytes.
  if (script.before) testkit::WriteFile(user, *script.before);
  if (script.readOnly) {
    // Done after the write above, which needs the file writable.
    ASSERT_EQ(chmod(user.c_str(), 0444), 0);
  }
  const testkit::RunResult result = RunEditor(dir, script.input);
  EXPECT_EQ(result.exitCode, script.exitCode);
  // The banner opens the output of every script, so it is added here and left out of the table.
  EXPECT_EQ(result.out, kBanner + script.output);
  EXPECT_EQ(result.err, script.error);
  if (script.after) {
    EXPECT_TRUE(testkit::Exists(user));
    // A delete that removes the last record leaves a file of zero bytes, not a missing one; such a
    // script expects "".
    EXPECT_EQ(testkit::ReadFile(user), *script.after);
  } else {
    EXPECT_FALSE(testkit::Exists(user));
  }
  // A finished delete leaves no temporary register behind.
  if (result.exitCode == 0 || result.exitCode == 1) {
    // Codes 5 and 13 are left out because a delete broken off by a failure may keep its partial
    // copy.
    EXPECT_FALSE(testkit::Exists(dir / "USER_TMP.SV"));
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, QormeditScript, ::testing::ValuesIn(Scripts()),
                         [](const ::testing::TestParamInfo<Script>& info) {
                           return std::string(info.param.name);
                         });

// Words on the command line do not stop a normal session. A lone "--help" or "--version" is
// different: it is answered without starting one.
TEST(Qormedit, ArgumentsAreIgnored) {
  testkit::ScratchDir dir;
  const testkit::RunResult result = RunEditor(dir, "Q\n", {"-L", "junk"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, kBanner + kP + kDone);
}

// One D must drop every record of the callsign, wherever it lies in a long register. At 26 bytes a
// record, 6000 records make 156000 bytes.
TEST(Qormedit, DeleteOfAFullBlockKeepsEveryOtherRecordInOrder) {
  testkit::ScratchDir dir;
  std::string before, after;
  for (int i = 0; i < 6000; ++i) {
    // The remainder is 7 at 7, 1007, 2007, 3007, 4007 and 5007, so six records go and 5994 stay.
    // The others have names of their own of at most five characters ("C5999") and the index as
    // their count, so a lost or moved record shows in the comparison.
    const std::string record = RegisterRecord(i % 1000 == 7 ? "GONE" : "C" + std::to_string(i), i,
                                              0, "950101", "950101", 0);
    before += record;
    if (i % 1000 != 7) after += record;
  }
  testkit::WriteFile(dir / "USER.SV", before);
  const testkit::RunResult result = RunEditor(dir, "D gone\nQ\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(testkit::ReadFile(dir / "USER.SV"), after);
  EXPECT_FALSE(testkit::Exists(dir / "USER_TMP.SV"));
}

// A delete that meets bytes making no whole record ends with the failure;
// USER.SV is as it was and USER_TMP.SV holds the records copied up to there.
TEST(Qormedit, DeleteThatMeetsAnIncompleteRecordLeavesTheCopySoFar) {
  testkit::ScratchDir dir;
  const std::string keep1 = RegisterRecord("KEEP1", 1, 2, "950101", "950101", 1);
  const std::string keep2 = RegisterRecord("KEEP2", 3, 4, "950101", "950101", 0);
  const std::string gone = RegisterRecord("GONE", 0, 0, "950101", "950101", 0);
  // "partial" is 7 bytes, less than a 26-byte record. It stands last, so the delete has already
  // passed the record to drop and copied one behind it when it fails.
  const std::string before = keep1 + gone + keep2 + "partial";
  testkit::WriteFile(dir / "USER.SV", before);
  const testkit::RunResult result = RunEditor(dir, "D GONE\nQ\n");
  EXPECT_EQ(result.exitCode, 5);  // EIO
  // No second prompt follows: the failure ends the program before it reads the Q.
  EXPECT_EQ(result.out, kBanner + kP + "QORMEDIT: fatal error 5 (Input/output error)\n");
  EXPECT_EQ(result.err, kNotWholeRecords);
  EXPECT_EQ(testkit::ReadFile(dir / "USER.SV"), before);
  // keep2 lies behind the dropped record, so its presence shows that copying went on after the
  // match.
  EXPECT_EQ(testkit::ReadFile(dir / "USER_TMP.SV"), keep1 + keep2);
}

TEST(Qormedit, DeleteKeepsTheRegistersPermissions) {
  testkit::ScratchDir dir;
  const std::string reg = dir / "USER.SV";
  testkit::WriteFile(reg, RegisterRecord("KEEP", 1, 2, "950101", "950101", 1) +
                              RegisterRecord("GONE", 0, 0, "950101", "950101", 0));
  // Set by chmod, which the umask does not touch, so the mode before the delete is exactly 0660.
  // The delete puts a new file in the register's place, which would not have this mode by itself.
  ASSERT_EQ(::chmod(reg.c_str(), 0660), 0);  // the server's group may write it
  ASSERT_EQ(RunEditor(dir, "D GONE\nQ\n").exitCode, 0);
  struct stat st;
  ASSERT_EQ(::stat(reg.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  EXPECT_EQ(testkit::ReadFile(reg), RegisterRecord("KEEP", 1, 2, "950101", "950101", 1));
}

TEST(Qormedit, FailedConsoleWriteIsReportedOnStandardError) {
  // Writes to this device fail with ENOSPC, which stands in for a full disk behind standard
  // output.
  if (!testkit::Exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  testkit::ScratchDir dir;
  testkit::RunOptions options;
  options.cwd = dir.path();
  options.input = "Q\n";
  // The argument after the script becomes the shell's $0, so the path needs no quoting inside the
  // script. With exec the program replaces the shell, and the exit code is its own.
  const testkit::RunResult result = testkit::Run(
      "/bin/sh", {"-c", "exec \"$0\" >/dev/full", testkit::Program("qormedit")}, options);
  EXPECT_EQ(result.exitCode, 28);  // ENOSPC
  // The "fatal error" line goes to standard output in the other failures; here that cannot be
  // written, so it is expected on standard error ahead of the cause.
  EXPECT_EQ(result.err,
            "QORMEDIT: fatal error 28 (No space left on device)\n"
            "qormedit: cannot write: standard output: No space left on device (exit code 28)\n");
}

// A delete whose new register cannot be made ends before USER.SV is
// touched, and says which file failed and how.
TEST(Qormedit, FailedDeleteNamesItsCause) {
  testkit::ScratchDir dir;
  const std::string reg = RegisterRecord("KEEP", 1, 2, "950101", "950101", 1) +
                          RegisterRecord("GONE", 0, 0, "950101", "950101", 0);
  testkit::WriteFile(dir / "USER.SV", reg);
  // A read-only file under the temporary register's name keeps the editor from creating its own.
  dir.Write("USER_TMP.SV", "left by hand", 0444);
  const testkit::RunResult result = RunEditor(dir, "D GONE\nQ\n");
  EXPECT_EQ(result.exitCode, 13);  // EACCES
  EXPECT_EQ(result.out, kBanner + kP + "QORMEDIT: fatal error 13 (Permission denied)\n");
  EXPECT_EQ(result.err,
            "qormedit: cannot create the new register: USER_TMP.SV: Permission denied (exit code "
            "13)\n");
  EXPECT_EQ(testkit::ReadFile(dir / "USER.SV"), reg);
}

// --- A session in a real terminal ---

// One tmux server on a socket of its own in a temporary directory (so no
// stale socket is left anywhere), killed when the object goes.
class Tmux {
 public:
  explicit Tmux(std::string program) : program_(std::move(program)), socket_(dir_ / "tmux") {}
  // Runs before the members are destroyed, so the server ends while the directory with its socket
  // still exists. It also ends the pane's shell and its sleep.
  ~Tmux() { Command({"kill-server"}); }

  testkit::RunResult Command(std::vector<std::string> args) {
    // -S is an option of tmux itself and must stand before the command's name. It leads each call
    // to this object's own server, so the fixed session name "editor" cannot meet another one.
    args.insert(args.begin(), {"-S", socket_});
    testkit::RunOptions options;
    options.env["TERM"] = "xterm";
    return testkit::Run(program_, args, options);
  }
  // Returns the visible part of the pane, not what has scrolled off the top.
  std::string Screen() { return Command({"capture-pane", "-p", "-t", "editor"}).out; }
  // Polls the screen until `done` holds for it (at most 10 seconds).
  bool WaitFor(const std::function<bool(const std::string&)>& done) {
    // 200 tries with a pause of 50 ms make the ten seconds. The screen is looked at before each
    // pause, so a condition that already holds costs no wait.
    for (int i = 0; i < 200; ++i) {
      if (done(Screen())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Runs `program` in a 120x40 terminal; the pane then shows its exit
  // status as "EXIT=<code>". The shell catches the break key itself, so
  // only the program ends on it.
  bool Start(const std::string& cwd, const std::string& program) {
    // A signal the shell catches is set back to its default in the program it starts, while an
    // ignored one would stay ignored there; hence "trap :" and not an empty trap. The sleep keeps
    // the pane open after the exit status, since the session would otherwise close and take its
    // screen along.
    return Command({"new-session", "-d", "-s", "editor", "-x", "120", "-y", "40", "-c", cwd,
                    "trap : INT; '" + program + "'; echo \"EXIT=$?\"; sleep 60"})
               .exitCode == 0;
  }
  // Takes a tmux key name such as "Enter" or "C-c", not text to type.
  void Key(const std::string& key) { Command({"send-keys", "-t", "editor", key}); }
  void Type(const std::string& text) {
    // -l sends the text letter by letter, so that a word that is also a key name is not taken for
    // the key. Empty text sends just Enter, which is how a session leaves edit mode.
    if (!text.empty()) Command({"send-keys", "-t", "editor", "-l", text});
    Key("Enter");
  }

 private:
  // Must stay ahead of socket_, whose initial value is a path inside this directory.
  testkit::ScratchDir dir_;
  std::string program_;
  std::string socket_;
};

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// The last line of the screen that holds anything, trailing blanks removed.
std::string LastLine(const std::string& screen) {
  std::string last;
  for (std::string line : testkit::LinesOf(screen)) {
    // For a line of blanks alone the search gives npos, and npos + 1 is 0, so the whole line is
    // erased and then skipped.
    line.erase(line.find_last_not_of(' ') + 1);
    if (!line.empty()) last = line;
  }
  return last;
}

// The screen drops the blank at the end of a prompt.
const std::string kShownPrompt = kP.substr(0, kP.size() - 1);
// Only the blank at the end goes; the two in front stay, as LastLine keeps them too.
const std::string kShownSub = kS.substr(0, kS.size() - 1);

// The screen holds `prompts` copies of `prompt`, the last one awaiting input.
std::function<bool(const std::string&)> PromptReady(int prompts, const std::string& prompt) {
  // Captures by value, because the function returned outlives this call's arguments.
  return [=](const std::string& screen) {
    // Both halves are needed. Right after a command is sent the old prompt may still be the last
    // line, and only the count tells that the new one is missing; once the command is echoed, its
    // line is no longer equal to the bare prompt.
    return Count(screen, prompt) >= prompts && LastLine(screen) == prompt;
  };
}

bool Exited(const std::string& screen) {
  return screen.find("EXIT=") != std::string::npos;
}

// QORMEDIT started in a terminal in a scratch directory, its first prompt
// shown; without tmux the test is skipped.
class QormeditTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here also skips the test body, so the bodies may use tmux_ without checking it.
    const std::string program = testkit::FindOnPath("tmux");
    if (program.empty()) GTEST_SKIP() << "tmux is not installed";
    tmux_.emplace(program);
    ASSERT_TRUE(tmux_->Start(dir_.path(), testkit::Program("qormedit")));
    // Keys sent before this prompt could arrive before the editor runs; a break key would then
    // reach the shell alone.
    ASSERT_TRUE(tmux_->WaitFor(PromptReady(1, kShownPrompt))) << tmux_->Screen();
  }

  // The screen once the program has ended and the pane shows its status.
  std::string ScreenAtExit() {
    // Not an ASSERT, which cannot be used in a function that returns a value. After a timeout the
    // screen is still returned, and the caller's checks fail on it.
    EXPECT_TRUE(tmux_->WaitFor(Exited)) << tmux_->Screen();
    return tmux_->Screen();
  }

  testkit::ScratchDir dir_;
  std::optional<Tmux> tmux_;  // goes first: the terminal ends before its folder
};

TEST_F(QormeditTerminal, OperatorSession) {
  Tmux& tmux = *tmux_;
  EXPECT_NE(tmux.Screen().find("KRV-Server Administration command QORMEDIT v0.01"),
            std::string::npos);

  tmux.Type("A ja1abc");
  // The numbers passed to PromptReady count prompts since the start, kept apart for the two kinds.
  // A command added to this session raises the number in each later wait of its kind, and all
  // counted prompts must still fit on the 40 lines.
  ASSERT_TRUE(tmux.WaitFor(PromptReady(2, kShownPrompt))) << tmux.Screen();
  tmux.Type("E ja1abc");
  ASSERT_TRUE(tmux.WaitFor(PromptReady(1, kShownSub))) << tmux.Screen();
  tmux.Type("v 7");
  ASSERT_TRUE(tmux.WaitFor(PromptReady(2, kShownSub))) << tmux.Screen();
  // The blank line leaves edit mode and writes the record, so the main prompt comes back for the
  // third time.
  tmux.Type("");
  ASSERT_TRUE(tmux.WaitFor(PromptReady(3, kShownPrompt))) << tmux.Screen();
  tmux.Type("l");
  ASSERT_TRUE(tmux.WaitFor(PromptReady(4, kShownPrompt))) << tmux.Screen();
  const std::string t = Today();
  // Vacation 7 and file server 0 make the total 7; the invoice is on because the user was newly
  // added.
  EXPECT_NE(
      tmux.Screen().find("    JA1ABC  " + t + "  " + t + "      7      0      7     YES    NO"),
      std::string::npos)
      << tmux.Screen();
  tmux.Type("q");
  const std::string screen = ScreenAtExit();
  // Unlike in the scripts, the terminal echoes the typed "q", so it stands between the prompt and
  // the closing line.
  EXPECT_NE(screen.find(kP + "q\nKRV-Server Administration program was done...\nEXIT=0"),
            std::string::npos)
      << screen;
  EXPECT_EQ(testkit::ReadFile(dir_ / "USER.SV"), RegisterRecord("JA1ABC", 7, 0, t, t, 1));
}

TEST_F(QormeditTerminal, BreakKeyEndsAtOnceWith255) {
  // Sent as a key, so that the terminal turns it into SIGINT for the program in front, as it would
  // for an operator.
  tmux_->Key("C-c");
  const std::string screen = ScreenAtExit();
  EXPECT_NE(screen.find("EXIT=255"), std::string::npos) << screen;
  // An interrupted session is neither a normal end nor a fatal error, so neither text may appear.
  EXPECT_EQ(screen.find("was done"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("fatal"), std::string::npos) << screen;
  // Standard error shares the pane with standard output, so the cause stands directly above the
  // exit status.
  EXPECT_NE(screen.find("qormedit: interrupted by SIGINT (exit code 255)\nEXIT=255"),
            std::string::npos)
      << screen;
}

}  // namespace

}  // namespace krv
