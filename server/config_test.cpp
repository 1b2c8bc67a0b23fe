// ReadConfiguration on a table of KRV.SV variants: the values each one gives,
// or the error line and exit code it ends with.
#include "server/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "platform/run_end.h"
#include "server/run_context.h"
#include "support/config_values.h"
#include "testkit/scratch.h"
#include "testkit/text.h"

namespace krv {

namespace {

using testkit::CrLf;
using testkit::ScratchDirTest;
using testkit::WriteFile;

using Lines = std::vector<std::string>;

// A complete, valid KRV.SV without comments.
Lines BaseLines() {
  // The positions are fixed: 0 to 9 are the single values at the head, 10 to 12 the area list with
  // its end line, 13 to 15 the directory list with its end line, 16 to 26 the reply texts r0 to
  // r10, and 27 the password. The cases below insert, replace and cut by these indexes, so a line
  // added or removed here moves what they aim at.
  return {"vac.in",
          "fs.in",
          "spool\\",
          "out\\",
          "3",
          "5",
          "YES",
          "NO",
          "hold\\",
          "YES",
          "#13.JPN.AS",
          ".EU",
          "*** EOF",
          "A C:\\FILES\\ Text",
          "b bin\\ Binaries",
          "*** EOF",
          "r0",
          "r1",
          "r2",
          "r3",
          "r4",
          "r5",
          "r6",
          "r7",
          "r8",
          "r9",
          "r10",
          "secret"};
}

// Each configuration value as a text, so that a case names only the values
// it is about.
std::string Field(const RunContext& ctx, const std::string& name) {
  if (name == "vac") return ctx.config.vacationInputFile.value;
  if (name == "fs") return ctx.config.fileServerInputFile.value;
  if (name == "spool") return ctx.config.spoolDir.value;
  if (name == "out") return ctx.config.outputDir.value;
  if (name == "maxVac") return std::to_string(ctx.config.maxVacationMessages.value);
  if (name == "maxErr") return std::to_string(ctx.config.maxErrors.value);
  if (name == "invoice") return ctx.config.defaultInvoice.value ? "YES" : "NO";
  if (name == "holdFiles") return ctx.config.holdFiles.value ? "YES" : "NO";
  if (name == "holdDir") return ctx.config.holdDir.value;
  if (name == "log") return ctx.config.logEnabled.value ? "YES" : "NO";
  if (name == "password") return ctx.config.adminPassword.value;
  // The brackets keep the entries apart and make a blank inside one visible. The order is that of
  // the list, which the reader fills from the front, so the line read last comes first.
  if (name == "areas") {
    std::string all;
    for (const auto& entry : ctx.config.areaList) all += "[" + entry.area + "]";
    return all;
  }
  if (name == "dirs") {
    std::string all;
    for (const auto& entry : ctx.config.directoryList)
      all += "[" + std::string(1, entry.letter) + "|" + entry.path + "|" + entry.description + "]";
    return all;
  }
  // The digits after "reply" are the index, so "reply10" gives the eleventh text. An index past
  // the end throws from at() instead of reading beyond the array.
  if (name.rfind("reply", 0) == 0)
    return ctx.config.replyTexts.at(std::stoi(name.substr(5))).value.str();
  // A misspelt name has to fail by itself, since the empty text returned after it is also a value
  // that some cases expect.
  ADD_FAILURE() << "unknown field " << name;
  return {};
}

// Runs each test in a fresh current directory, since KRV.SV is read from there.
class ConfigTest : public ScratchDirTest {
 protected:
  void TearDown() override {
    // One test leaves KRV.SV read-only, so its write permission is restored before the base class
    // finishes. Where a test wrote no file, the call fails and its result is ignored.
    chmod("KRV.SV", 0644);
    ScratchDirTest::TearDown();
  }
  static void Write(const std::string& bytes) { WriteFile("KRV.SV", bytes); }
};

// Fields left out of `expected` are not compared, so a case says nothing about them.
struct ValueCase {
  const char* name;
  Lines lines;
  std::map<std::string, std::string> expected;
};

// Takes a copy, so the caller's list stays as it was. `at` may equal the size, which appends, but
// must not exceed it. Nested calls run from the inside out: inserting at 27, then 13, then 0 lets
// each index still count in the unchanged list.
Lines With(Lines lines, std::size_t at, const Lines& inserted) {
  lines.insert(lines.begin() + at, inserted.begin(), inserted.end());
  return lines;
}
// Keeps the number of lines, so nested replacements can come in whatever order. An index out of
// range throws.
Lines Replacing(Lines lines, std::size_t at, const std::string& value) {
  lines.at(at) = value;
  return lines;
}
// Gives a file that ends early. `count` must not exceed the number of lines.
Lines FirstOf(const Lines& lines, std::size_t count) {
  return Lines(lines.begin(), lines.begin() + count);
}

// The tail has distinct characters, so the place of a cut shows: 79 characters keep the 70 x's and
// "012345678" and drop "9abc". It stands before the table because the table copies it while being
// initialized.
const std::string kLong = std::string(70, 'x') + "0123456789abc";  // 83 characters

// Inserted lines show how the order of values carries meaning. Three spaces at index 20 are no
// empty line, so they become reply4, r4 moves to reply5, r9 to reply10 and r10 to the password,
// while "secret" is never reached. An end line must match exactly, so "*** EOF " with a space
// becomes an area and the list runs on to the real end line.
const ValueCase kValueCases[] = {
    {"complete file",
     BaseLines(),
     {{"vac", "vac.in"},
      {"fs", "fs.in"},
      {"spool", "spool\\"},
      {"out", "out\\"},
      {"maxVac", "3"},
      {"maxErr", "5"},
      {"invoice", "YES"},
      {"holdFiles", "NO"},
      {"holdDir", "hold\\"},
      {"log", "YES"},
      {"areas", "[.EU][#13.JPN.AS]"},
      {"dirs", "[A|C:\\FILES\\|Text][B|bin\\|Binaries]"},
      {"reply0", "r0"},
      {"reply10", "r10"},
      {"password", "secret"}}},
    {"comments and empty lines anywhere are skipped",
     With(With(With(BaseLines(), 27, {";", ""}), 13, {"", ";; dirs", ""}), 0, {"; head", "", ";"}),
     {{"vac", "vac.in"},
      {"areas", "[.EU][#13.JPN.AS]"},
      {"dirs", "[A|C:\\FILES\\|Text][B|bin\\|Binaries]"},
      {"reply10", "r10"},
      {"password", "secret"}}},
    {"a line of spaces is a value and shifts the rest",
     With(BaseLines(), 20, {"   "}),
     {{"reply3", "r3"},
      {"reply4", "   "},
      {"reply5", "r4"},
      {"reply10", "r9"},
      {"password", "r10"}}},
    {"a space before the semicolon makes a value",
     With(BaseLines(), 10, {" ;area"}),
     {{"areas", "[.EU][#13.JPN.AS][ ;area]"}}},
    {"an end line with a trailing space is an entry",
     With(BaseLines(), 12, {"*** EOF "}),
     {{"areas", "[*** EOF ][.EU][#13.JPN.AS]"},
      {"dirs", "[A|C:\\FILES\\|Text][B|bin\\|Binaries]"}}},
    {"an area list ended at once is empty",
     With(FirstOf(BaseLines(), 10), 10,
          {"*** EOF", "A a\\ x", "*** EOF", "r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8",
           "r9", "r10", "pw"}),
     {{"areas", ""}, {"dirs", "[A|a\\|x]"}, {"password", "pw"}}},
    {"reply texts are cut to 79 characters",
     Replacing(BaseLines(), 17, kLong),
     {{"reply1", kLong.substr(0, 79)}, {"reply2", "r2"}}},
    {"the file may end after the log switch",
     FirstOf(BaseLines(), 10),
     {{"log", "YES"},
      {"areas", ""},
      {"dirs", ""},
      {"reply0", ""},
      {"reply10", ""},
      {"password", ""}}},
    {"a comment at the end never becomes a value",
     With(FirstOf(BaseLines(), 22), 22, {"; trailing comment"}),
     {{"reply5", "r5"}, {"reply6", ""}, {"reply10", ""}, {"password", ""}}},
    {"directory letter upper-cased, one-word description",
     Replacing(BaseLines(), 13, "a C:\\FILES\\ Text files"),
     {{"dirs", "[A|C:\\FILES\\|Text][B|bin\\|Binaries]"}}},
    {"a directory line of spaces has the blank letter",
     Replacing(BaseLines(), 14, "    "),
     {{"dirs", "[A|C:\\FILES\\|Text][ ||]"}}},
    {"values keep leading and trailing spaces",
     Replacing(Replacing(Replacing(BaseLines(), 0, "vac.in "), 3, " out\\"), 8, "hold\\ "),
     {{"vac", "vac.in "}, {"out", " out\\"}, {"holdDir", "hold\\ "}}},
    {"a password with spaces is taken whole",
     Replacing(BaseLines(), 27, " open sesame  "),
     {{"password", " open sesame  "}}},
    {"numbers accept spaces and a minus sign",
     Replacing(Replacing(BaseLines(), 4, " 1 2 "), 5, "-4"),
     {{"maxVac", "12"}, {"maxErr", "-4"}}},
    {"lines after the password are never read",
     With(BaseLines(), 28, {"YES", "garbage"}),
     {{"password", "secret"}}},
};

TEST_F(ConfigTest, ValuesOfEachVariant) {
  for (const ValueCase& c : kValueCases) {
    SCOPED_TRACE(c.name);
    Write(CrLf(c.lines));
    // A fresh context for each variant, so that no value of the variant before can satisfy an
    // expectation.
    RunContext ctx;
    ctx.config.consoleEnabled = false;
    // A faulty number or YES/NO line would end the whole test process here, so this table can hold
    // valid variants only.
    ReadConfiguration(ctx.config);
    for (const auto& [field, value] : c.expected) EXPECT_EQ(Field(ctx, field), value) << field;
  }
}

// The table of the values that open KRV.SV (support/config_values.h) and
// the reading agree: another text at a value's number changes that value
// alone.
TEST_F(ConfigTest, EachHeadValueIsReadAtItsNumber) {
  const std::pair<ConfigValue, const char*> fields[] = {
      {ConfigValue::kVacationInputFile, "vac"},
      {ConfigValue::kFileServerInputFile, "fs"},
      {ConfigValue::kSpoolDir, "spool"},
      {ConfigValue::kOutputDir, "out"},
      {ConfigValue::kMaxVacationMessages, "maxVac"},
      {ConfigValue::kMaxErrors, "maxErr"},
      {ConfigValue::kDefaultInvoice, "invoice"},
      {ConfigValue::kHoldFiles, "holdFiles"},
      {ConfigValue::kHoldDir, "holdDir"},
      {ConfigValue::kLogEnabled, "log"},
  };
  // A value added to the shared table but not to `fields` stops the test here instead of going
  // unchecked.
  ASSERT_EQ(std::size(fields), kConfigValueWords.size());
  const auto read = [&fields](const Lines& lines) {
    Write(CrLf(lines));
    RunContext ctx;
    ctx.config.consoleEnabled = false;
    ReadConfiguration(ctx.config);
    std::map<std::string, std::string> values;
    for (const auto& [value, field] : fields) values[field] = Field(ctx, field);
    return values;
  };
  const std::map<std::string, std::string> base = read(BaseLines());
  for (const auto& [value, field] : fields) {
    SCOPED_TRACE(ValueWords(value));
    Lines lines = BaseLines();
    // Value numbers count from 1 and the lines from 0. They correspond only because BaseLines has
    // no comments or empty lines: the fifth value, the maximum of vacation messages, is
    // lines.at(4).
    std::string& text = lines.at(static_cast<std::size_t>(ValueNumber(value) - 1));
    // The new text must differ and still be valid for its kind, since a faulty one would end the
    // run: a switch is flipped, a number becomes -7, and other text grows by an "x".
    if (text == "YES" || text == "NO") {
      text = text == "YES" ? "NO" : "YES";
    } else if (text == "3" || text == "5") {
      text = "-7";
    } else {
      text += "x";
    }
    const std::map<std::string, std::string> changed = read(lines);
    // Fails in both directions: when the changed value still reads as before, and when another
    // value changed with it.
    for (const auto& [other, seen] : changed)
      EXPECT_EQ(seen != base.at(other), other == field) << other;
  }
}

// The directories and the password come late in the file, so they are right only if the lines
// before them, including both list ends, were split correctly.
TEST_F(ConfigTest, LineFeedOnlyFileReadsTheSame) {
  std::string text;
  for (const auto& line : BaseLines()) text += line + "\n";
  Write(text);
  RunContext ctx;
  ctx.config.consoleEnabled = false;
  ReadConfiguration(ctx.config);
  EXPECT_EQ(Field(ctx, "dirs"), "[A|C:\\FILES\\|Text][B|bin\\|Binaries]");
  EXPECT_EQ(Field(ctx, "password"), "secret");
}

// `message` is the error text alone; the progress line before it is added by the test that prints
// it.
struct ErrorCase {
  const char* name;
  Lines lines;
  int code;
  const char* message;
};

// A file that ends too early gives an empty text, which is neither a number nor YES or NO. In the
// last case the spaces at index 1 push every later value down by one, so "out\" arrives where the
// fifth value, a number, is read.
const ErrorCase kErrorCases[] = {
    {"max vacation messages not a number", Replacing(BaseLines(), 4, "three"), 2,
     "Init file error at Max Vacation Messages..."},
    {"file ends before max vacation messages", FirstOf(BaseLines(), 4), 2,
     "Init file error at Max Vacation Messages..."},
    {"server max errors not a number", Replacing(BaseLines(), 5, "5x"), 2,
     "Init file error at Server Max Errors..."},
    {"lower-case yes", Replacing(BaseLines(), 6, "yes"), 2, "Init file error at (YES/NO)..."},
    {"YES with a trailing space", Replacing(BaseLines(), 7, "YES "), 2,
     "Init file error at (YES/NO)..."},
    {"mixed-case log switch", Replacing(BaseLines(), 9, "Yes"), 2,
     "Init file error at (YES/NO)..."},
    {"file ends before the log switch", FirstOf(BaseLines(), 9), 2,
     "Init file error at (YES/NO)..."},
    {"a shifted value reaches a number line", With(BaseLines(), 1, {"   "}), 2,
     "Init file error at Max Vacation Messages..."},
};

// The pattern that matches `text` literally.
std::string Literal(const std::string& text) {
  std::string pattern;
  for (char c : text) {
    // Unescaped, the parentheses of "(YES/NO)" would form a group and not match themselves, and
    // each dot would match whatever character stands there.
    if (std::string(".[]()*+?{}|^$\\").find(c) != std::string::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

// Console output goes to standard output; death tests look at standard error.
void ReadWithOutputOnStderr(bool console) {
  // Runs in the child process of a death test, so the test program's own standard output is not
  // redirected.
  dup2(2, 1);
  RunContext ctx;
  ctx.config.consoleEnabled = console;
  ReadConfiguration(ctx.config);
  // Reached only when the reading succeeded; an error has already ended the process with its own
  // code.
  platform::EndRun(0);  // flushes the console
}

TEST_F(ConfigTest, ErrorsEndTheRun) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.name);
    // Written once for both runs below, as reading leaves the file unchanged. Their patterns are
    // anchored at both ends, so further output fails the case as well.
    Write(CrLf(c.lines));
    // The error continues the progress line, and is printed under "-N" too.
    EXPECT_EXIT(ReadWithOutputOnStderr(true), ::testing::ExitedWithCode(c.code),
                "^" + Literal("Reading KRV.SV..." + std::string(c.message)) + "\n$");
    EXPECT_EXIT(ReadWithOutputOnStderr(false), ::testing::ExitedWithCode(c.code),
                "^" + Literal(c.message) + "\n$");
  }
}

TEST_F(ConfigTest, MissingOrReadOnlyFileEndsWithCodeOne) {
  // Nothing has been written yet, so the fresh directory holds no KRV.SV.
  EXPECT_EXIT(ReadWithOutputOnStderr(true), ::testing::ExitedWithCode(1),
              "^" + Literal("Reading KRV.SV...No file : KRV.SV...") + "\n$");
  Write(CrLf(BaseLines()));
  // The content is valid, so only the missing write permission can cause the same message and exit
  // code as an absent file.
  chmod("KRV.SV", 0444);
  EXPECT_EXIT(ReadWithOutputOnStderr(false), ::testing::ExitedWithCode(1),
              "^" + Literal("No file : KRV.SV...") + "\n$");
}

TEST_F(ConfigTest, SuccessPrintsDoneOnTheSameLine) {
  Write(CrLf(BaseLines()));
  // The exit code 0 comes from the helper's own EndRun after the reading has returned.
  EXPECT_EXIT(ReadWithOutputOnStderr(true), ::testing::ExitedWithCode(0),
              "^" + Literal("Reading KRV.SV...done.") + "\n$");
}

}  // namespace

}  // namespace krv
