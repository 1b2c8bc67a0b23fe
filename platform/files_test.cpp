// Tests of the host files: path mapping, read-only emulation, text and
// record files.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "testkit/scratch.h"

namespace {

using testkit::ReadFile;
using testkit::ScopedCwd;
using testkit::ScratchDir;

TEST(HostPath, EveryBackslashBecomesSlash) {
  const struct {
    const char* name;
    const char* path;
  } cases[] = {
      {".\\STOP.SV", "./STOP.SV"}, {"C:\\FILES\\A.TXT", "C:/FILES/A.TXT"},
      {"/srv/out/", "/srv/out/"},  {"\\\\", "//"},
      {"plain", "plain"},          {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::HostPath(c.name), c.path) << c.name;
}

std::vector<std::string> ReadLines(const std::string& file) {
  platform::TextReader reader;
  EXPECT_EQ(reader.Open(file), 0);
  std::vector<std::string> lines;
  while (!reader.AtEnd()) lines.push_back(reader.ReadLine());
  EXPECT_EQ(reader.ReadLine(), "");  // nothing after the end
  EXPECT_TRUE(reader.AtEnd());
  return lines;
}

TEST(TextReader, LineEndsCtrlZAndLongLines) {
  using Lines = std::vector<std::string>;
  const std::string long_line(300, 'x');
  const struct {
    const char* what;
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"CR", "a\rb\r", {"a", "b"}},
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"lone LF", "a\nb\n", {"a", "b"}},
      {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
      {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
      {"empty lines", "\r\n\r\n", {"", ""}},
      {"Ctrl-Z inside a line",
       "ab\x1a"
       "cd\r\nef\r\n",
       {"ab"}},
      {"Ctrl-Z at a line start",
       "ab\r\n\x1a"
       "cd",
       {"ab"}},
      {"Ctrl-Z first",
       "\x1a"
       "ab",
       {}},
      {"300-byte line", long_line + "\r\nnext", {std::string(255, 'x'), "next"}},
      {"NUL bytes", std::string("a\0b\r\n\0", 6), {std::string("a\0b", 3), std::string(1, '\0')}},
      {"high bytes", "\xe9\xff\r\n", {"\xe9\xff"}},
      {"last line without end", "one\r\nlast", {"one", "last"}},
      {"empty file", "", {}},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    EXPECT_EQ(ReadLines(dir.Write("t.txt", c.bytes)), c.lines) << c.what;
  }
}

TEST(TextReader, AtEndRightAfterLastLineEnd) {
  ScratchDir dir;
  platform::TextReader reader;
  ASSERT_EQ(reader.Open(dir.Write("t.txt", "a\r\n")), 0);
  EXPECT_FALSE(reader.AtEnd());
  EXPECT_EQ(reader.ReadLine(), "a");
  EXPECT_TRUE(reader.AtEnd());
}

TEST(TextReader, LooksAheadForTrailingLineEnds) {
  ScratchDir dir;
  platform::TextReader reader;
  // Only line ends up to the end (or a Ctrl-Z), also past a block.
  ASSERT_EQ(reader.Open(dir.Write("t.txt", "a\r\n" + std::string(70000, '\n') + "\x1az")), 0);
  EXPECT_EQ(reader.ReadLine(), "a");
  EXPECT_TRUE(reader.OnlyBlankLinesRemain());
  EXPECT_EQ(reader.ReadLine(), "");  // nothing was used up by looking
  EXPECT_FALSE(reader.AtEnd());
  ASSERT_EQ(reader.Open(dir.Write("u.txt", "a\r\n\r\n\r\n b\r\n")), 0);
  EXPECT_EQ(reader.ReadLine(), "a");
  EXPECT_FALSE(reader.OnlyBlankLinesRemain());
  EXPECT_EQ(reader.ReadLine(), "");
  EXPECT_EQ(reader.ReadLine(), "");
  EXPECT_EQ(reader.ReadLine(), " b");
  EXPECT_TRUE(reader.OnlyBlankLinesRemain());
}

// The look-ahead decides on blank bytes (1 to 32) up to the end of the
// text, on a file that seeks and on a pipe, and uses up nothing: the lines
// read after it are those read without it.
TEST(TextReader, LooksAheadForTrailingBlankLines) {
  const struct {
    const char* what;
    std::string rest;
    bool onlyBlank;
  } cases[] = {
      {"nothing", "", true},
      {"blanks and tabs", " \t \r\n\t\r\n", true},
      {"other control bytes", "\x01\x1f\x0b \n", true},
      {"blanks past two blocks", std::string(150000, ' ') + "\r\n", true},
      {"Ctrl-Z ends the text",
       " \r\n\x1a"
       "From: X\r\n",
       true},
      {"NUL is a character", std::string("\r\n\0\r\n", 5), false},
      {"DEL", "\r\n\x7f", false},
      {"byte above 127", "\r\n\xa0", false},
      {"text past two blocks", std::string(150000, '\n') + "x", false},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = "a\r\n" + c.rest;
    const std::vector<std::string> lines = ReadLines(dir.Write("plain.txt", bytes));
    // A file, then a pipe fed by a thread of its own.
    for (const bool pipe : {false, true}) {
      SCOPED_TRACE(pipe ? "pipe" : "file");
      int fds[2] = {-1, -1};
      std::thread writer;
      std::string name = dir.Write("t.txt", bytes);
      if (pipe) {
        ASSERT_EQ(::pipe(fds), 0);
        name = "/proc/self/fd/" + std::to_string(fds[0]);
        writer = std::thread([&] {
          for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fds[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
          }
          ::close(fds[1]);
        });
      }
      platform::TextReader reader;
      ASSERT_EQ(reader.Open(name), 0);
      if (pipe) ::close(fds[0]);
      std::vector<std::string> read = {reader.ReadLine()};
      EXPECT_EQ(reader.OnlyBlankLinesRemain(), c.onlyBlank);
      while (!reader.AtEnd()) read.push_back(reader.ReadLine());
      EXPECT_EQ(read, lines);
      reader.Close();
      if (writer.joinable()) writer.join();
    }
  }
}

TEST(TextReader, LinesAcrossBlockBoundaries) {
  constexpr std::size_t kBlock = 64 * 1024;
  ScratchDir dir;
  // A CR as the last byte of the first block and its LF first in the next.
  std::string bytes(kBlock - 1, 'x');
  bytes += "\r\nnext\r\n";
  EXPECT_EQ(ReadLines(dir.Write("cr.txt", bytes)),
            (std::vector<std::string>{std::string(255, 'x'), "next"}));
  // The same at the very end of the file.
  EXPECT_EQ(ReadLines(dir.Write("end.txt", std::string(kBlock - 1, 'y') + "\r")),
            (std::vector<std::string>{std::string(255, 'y')}));
  // Many lines over several blocks, every split position on the way.
  std::vector<std::string> lines;
  std::string text;
  for (int i = 0; text.size() < 3 * kBlock; ++i) {
    lines.push_back("line " + std::to_string(i) + std::string(i % 17, '-'));
    text += lines.back() + (i % 3 == 0 ? "\n" : "\r\n");
  }
  EXPECT_EQ(ReadLines(dir.Write("many.txt", text)), lines);
}

TEST(TextReader, OpenFailures) {
  ScratchDir dir;
  platform::TextReader reader;
  EXPECT_EQ(reader.Open(dir / "missing"), ENOENT);
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_NE(reader.Open(dir.path()), 0);
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(reader.ReadLine(), "");
  EXPECT_TRUE(reader.AtEnd());
}

TEST(FileOpensReadWrite, ExistsOnlyAsWritableRegularFile) {
  ScratchDir dir;
  dir.Write("plain", "x");
  dir.Write("readonly", "x", 0444);
  dir.Write("group-readonly", "x", 0600);
  ::mkdir((dir / "subdir").c_str(), 0755);
  ASSERT_EQ(::symlink("plain", (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink("readonly", (dir / "link-readonly").c_str()), 0);
  ASSERT_EQ(::symlink("subdir", (dir / "link-dir").c_str()), 0);
  ASSERT_EQ(::symlink("missing", (dir / "dangling").c_str()), 0);
  const struct {
    const char* name;
    bool exists;
  } cases[] = {
      {"plain", true},          {"missing", false},  {"readonly", false},
      {"group-readonly", true}, {"subdir", false},   {"link", true},
      {"link-readonly", false}, {"link-dir", false}, {"dangling", false},
  };
  for (const auto& c : cases) {
    errno = 0;
    EXPECT_EQ(platform::FileOpensReadWrite(dir / c.name), c.exists) << c.name;
    EXPECT_EQ(errno, 0) << c.name;  // no error left behind
    // The record file's own existence test agrees, and opens what exists.
    platform::RecordFile records;
    EXPECT_EQ(records.OpenIfExists(dir / c.name), c.exists) << c.name;
    EXPECT_EQ(records.IsOpen(), c.exists) << c.name;
    EXPECT_EQ(errno, 0) << c.name;
  }
  ScopedCwd cwd(dir.path());
  EXPECT_TRUE(platform::FileOpensReadWrite(".\\plain"));
}

TEST(ReadOnlyEmulation, WritingCreatingAndDeletingFailWithEacces) {
  ScratchDir dir;
  const std::string file = dir.Write("ro.txt", "keep", 0444);
  dir.Write("other.txt", "other");
  platform::TextWriter writer;
  EXPECT_EQ(writer.Create(file), EACCES);
  EXPECT_EQ(writer.Append(file), EACCES);
  EXPECT_FALSE(writer.IsOpen());
  platform::RecordFile records;
  EXPECT_EQ(records.Open(file), EACCES);
  EXPECT_EQ(records.Create(file), EACCES);
  EXPECT_EQ(platform::DeleteFile(file), EACCES);
  EXPECT_EQ(platform::RenameFile(dir / "other.txt", file), EACCES);
  EXPECT_EQ(platform::CopyFile(dir / "other.txt", file), EACCES);
  EXPECT_EQ(ReadFile(file), "keep");
  // Reading it is fine, and so is moving it away.
  EXPECT_EQ(ReadLines(file), std::vector<std::string>{"keep"});
  EXPECT_EQ(platform::RenameFile(file, dir / "moved.txt"), 0);
}

TEST(WholeFileOperations, DeleteRenameCopy) {
  ScratchDir dir;
  const std::string bytes("a\0b\r\nc", 6);
  dir.Write("a.txt", bytes);
  EXPECT_EQ(platform::CopyFile(dir / "a.txt", dir / "b.txt"), 0);
  EXPECT_EQ(ReadFile(dir / "b.txt"), bytes);
  dir.Write("c.txt", "much longer old content");
  EXPECT_EQ(platform::CopyFile(dir / "a.txt", dir / "c.txt"), 0);  // emptied first
  EXPECT_EQ(ReadFile(dir / "c.txt"), bytes);
  EXPECT_NE(platform::CopyFile(dir / "a.txt", dir / "a.txt"), 0);  // never empties itself
  EXPECT_EQ(ReadFile(dir / "a.txt"), bytes);
  EXPECT_EQ(platform::CopyFile(dir / "missing", dir / "d.txt"), ENOENT);

  EXPECT_EQ(platform::RenameFile(dir / "b.txt", dir / "e.txt"), 0);
  EXPECT_EQ(ReadFile(dir / "e.txt"), bytes);
  EXPECT_EQ(platform::RenameFile(dir / "b.txt", dir / "f.txt"), ENOENT);

  EXPECT_EQ(platform::DeleteFile(dir / "e.txt"), 0);
  EXPECT_FALSE(platform::FileOpensReadWrite(dir / "e.txt"));
  EXPECT_EQ(platform::DeleteFile(dir / "e.txt"), ENOENT);
}

// Whatever holds the target name, the rename leaves both names as they were.
TEST(WholeFileOperations, RenameNoReplaceNeverReplaces) {
  ScratchDir dir;
  const std::string target = dir / "to";
  const std::vector<std::pair<const char*, void (*)(const std::string&)>> holders = {
      {"file", [](const std::string& p) { testkit::WriteFile(p, "old"); }},
      {"read-only file",
       [](const std::string& p) {
         testkit::WriteFile(p, "old");
         ::chmod(p.c_str(), 0444);
       }},
      {"directory", [](const std::string& p) { testkit::MakeDir(p); }},
      {"dangling link", [](const std::string& p) { (void)::symlink("/nonexistent/x", p.c_str()); }},
  };
  for (const auto& [what, make] : holders) {
    std::filesystem::remove_all(target);
    make(target);
    dir.Write("from", "new");
    EXPECT_TRUE(platform::NameInUse(target)) << what;
    EXPECT_EQ(platform::RenameNoReplace(dir / "from", target), EEXIST) << what;
    EXPECT_EQ(ReadFile(dir / "from"), "new") << what;
    ::chmod(target.c_str(), 0755);
  }
  std::filesystem::remove_all(target);
  EXPECT_FALSE(platform::NameInUse(target));
  EXPECT_EQ(platform::RenameNoReplace(dir / "from", target), 0);
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_FALSE(platform::NameInUse(dir / "from"));
  EXPECT_EQ(platform::RenameNoReplace(dir / "from", dir / "again"), ENOENT);
}

TEST(TextWriter, LinesEndWithCrLfAndAppendAddsAtTheEnd) {
  ScratchDir dir;
  const std::string file = dir / "out.txt";
  platform::TextWriter writer;
  EXPECT_EQ(writer.Append(file), ENOENT);  // only an existing file
  ASSERT_EQ(writer.Create(file), 0);
  writer.WriteLine("one");
  writer.Write("tw");
  writer.WriteLine("o");
  writer.Close();
  EXPECT_EQ(ReadFile(file), "one\r\ntwo\r\n");
  ASSERT_EQ(writer.Append(file), 0);
  writer.WriteLine(std::string("\0x", 2));
  writer.Sync();
  EXPECT_EQ(ReadFile(file), std::string("one\r\ntwo\r\n\0x\r\n", 14));
  writer.Close();
  ASSERT_EQ(writer.Create(file), 0);  // empties it
  writer.Close();
  EXPECT_EQ(ReadFile(file), "");
}

TEST(TextWriter, LargeOutputArrivesWhole) {
  ScratchDir dir;
  std::string expected;
  {
    platform::TextWriter writer;
    ASSERT_EQ(writer.Create(dir / "big.txt"), 0);
    for (int i = 0; i < 20000; ++i) {
      const std::string line = "line " + std::to_string(i);
      writer.WriteLine(line);
      expected += line + "\r\n";
    }
  }  // closed (and flushed) by its end
  EXPECT_EQ(ReadFile(dir / "big.txt"), expected);
}

TEST(TextWriterDeathTest, FailedWriteEndsRunWithErrno) {
  EXPECT_EXIT(
      {
        platform::TextWriter writer;
        if (writer.Create("/dev/full") != 0) std::_Exit(1);
        writer.WriteLine("x");
        writer.Close();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(ENOSPC), "");
}

TEST(RecordFile, ReadAndWriteAtOffsets) {
  ScratchDir dir;
  const std::string file = dir / "rec.sv";
  platform::RecordFile records;
  EXPECT_EQ(records.Open(file), ENOENT);
  ASSERT_EQ(records.Create(file), 0);
  EXPECT_EQ(records.Length(), 0u);
  records.WriteAt(0, "AAAA");
  records.WriteAt(8, std::string("C\0CC", 4));  // leaves a hole of zeros
  records.WriteAt(4, "BBBB");
  EXPECT_EQ(records.Length(), 12u);
  std::string out;
  records.ReadAt(4, 8, out);
  EXPECT_EQ(out, std::string("BBBBC\0CC", 8));
  records.ReadAt(10, 100, out);  // short at the end
  EXPECT_EQ(out, "CC");
  records.ReadAt(50, 4, out);
  EXPECT_EQ(out, "");
  records.Sync();
  records.Close();
  ASSERT_EQ(records.Open(file), 0);
  EXPECT_EQ(records.Length(), 12u);
  EXPECT_EQ(records.Create(dir.path()), EISDIR);
}

// Appends one 26-byte record to `file` under a file size limit of 512 bytes
// (SIGXFSZ ignored, so the write fails with EFBIG), which lets only part of
// it through when the file already holds 500 bytes.
void AppendRecordOverLimit(const std::string& file) {
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit;
  limit.rlim_cur = limit.rlim_max = 512;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  platform::RecordFile records;
  if (records.Open(file) != 0) std::_Exit(99);
  records.WriteAt(500, std::string(26, 'n'));
  std::_Exit(0);
}

TEST(RecordFileDeathTest, RecordCutShortAtTheEndIsTakenBack) {
  ScratchDir dir;
  const std::string file = dir.Write("rec.sv", std::string(500, 'r'));
  EXPECT_EXIT(AppendRecordOverLimit(file), ::testing::ExitedWithCode(EFBIG), "");
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 500);
}

// The names a directory holds, hidden ones included.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

const struct {
  const char* what;
  platform::HiddenFiles way;
} kHiddenWays[] = {
    {"unnamed", platform::HiddenFiles::kUnnamed},
    {"unnamed, linked through /proc", platform::HiddenFiles::kUnnamedLinkedThroughProc},
    {"pending name", platform::HiddenFiles::kPendingName},
};

// Every way hides the file until CloseAs names it, with the mode a created
// file gets; a file closed without CloseAs never appears under its name.
TEST(HiddenFile, UnseenUntilNamedAndThenWhole) {
  for (const auto& [what, way] : kHiddenWays) {
    platform::SetHiddenFiles(way);
    const bool pending = way == platform::HiddenFiles::kPendingName;
    ScratchDir dir;
    platform::TextWriter writer;
    ASSERT_EQ(writer.CreateHidden(dir / "server.001", dir / ".server.001"), 0) << what;
    writer.WriteLine("line");
    writer.Flush();
    EXPECT_EQ(Entries(dir.path()),
              pending ? std::vector<std::string>{".server.001"} : std::vector<std::string>{})
        << what;
    writer.WriteLine("/EX");
    ASSERT_EQ(writer.CloseAs(dir / "server.001"), 0) << what;
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"server.001"}) << what;
    EXPECT_EQ(ReadFile(dir / "server.001"), "line\r\n/EX\r\n") << what;

    platform::TextWriter plain;
    ASSERT_EQ(plain.Create(dir / "plain"), 0);
    plain.Close();
    struct stat named;
    struct stat created;
    ASSERT_EQ(::stat((dir / "server.001").c_str(), &named), 0);
    ASSERT_EQ(::stat((dir / "plain").c_str(), &created), 0);
    EXPECT_EQ(named.st_mode, created.st_mode) << what;

    ASSERT_EQ(writer.CreateHidden(dir / "server.002", dir / ".server.002"), 0) << what;
    writer.WriteLine("half");
    writer.Close();  // as the end of a run half-way does
    EXPECT_FALSE(platform::NameInUse(dir / "server.002")) << what;
    EXPECT_EQ(platform::NameInUse(dir / ".server.002"), pending) << what;
  }
  platform::SetHiddenFiles(platform::HiddenFiles::kUnnamed);
}

// A name taken after the number was drawn is never replaced, whatever
// holds it: EEXIST, as the rename into place gives.
TEST(HiddenFile, NeverReplacesANameTakenMeanwhile) {
  const std::vector<std::pair<const char*, void (*)(const std::string&)>> holders = {
      {"file", [](const std::string& p) { testkit::WriteFile(p, "old"); }},
      {"directory", [](const std::string& p) { testkit::MakeDir(p); }},
      {"dangling link", [](const std::string& p) { (void)::symlink("/nonexistent/x", p.c_str()); }},
  };
  for (const auto& [what, way] : kHiddenWays) {
    platform::SetHiddenFiles(way);
    for (const auto& [holder, make] : holders) {
      ScratchDir dir;
      const std::string name = dir / "server.001";
      platform::TextWriter writer;
      ASSERT_EQ(writer.CreateHidden(name, dir / ".server.001"), 0) << what;
      writer.WriteLine("new");
      make(name);
      EXPECT_EQ(writer.CloseAs(name), EEXIST) << what << ", " << holder;
      EXPECT_FALSE(writer.IsOpen());
      if (std::string(holder) == "file") {
        EXPECT_EQ(ReadFile(name), "old") << what;
      }
      // The pending file stays for its owner (the next run) to remove.
      const bool pending = way == platform::HiddenFiles::kPendingName;
      EXPECT_EQ(Entries(dir.path()).size(), pending ? 2u : 1u) << what << ", " << holder;
    }
  }
  platform::SetHiddenFiles(platform::HiddenFiles::kUnnamed);
}

// A copy hidden until whole: the bytes as they are (a NUL, more than one
// block), only the named file left behind, never a name replaced, and
// nothing named when the source fails.
TEST(HiddenFile, CopyNamedOnlyWhenWholeAndNeverReplaces) {
  std::string bytes(200000, 'b');
  bytes[7] = '\0';
  for (const auto& [what, way] : kHiddenWays) {
    platform::SetHiddenFiles(way);
    ScratchDir dir;
    const std::string held = dir.Write("held.001", bytes);
    testkit::MakeDir(dir / "out");
    ASSERT_EQ(platform::CopyFileHidden(held, dir / "out/server.001", dir / "out/.server.001"), 0)
        << what;
    EXPECT_EQ(Entries(dir / "out"), std::vector<std::string>{"server.001"}) << what;
    EXPECT_EQ(ReadFile(dir / "out/server.001"), bytes) << what;

    testkit::WriteFile(dir / "out/server.002", "old");
    EXPECT_EQ(platform::CopyFileHidden(held, dir / "out/server.002", dir / "out/.server.002"),
              EEXIST)
        << what;
    EXPECT_EQ(ReadFile(dir / "out/server.002"), "old") << what;

    EXPECT_EQ(
        platform::CopyFileHidden(dir / "missing", dir / "out/server.003", dir / "out/.server.003"),
        ENOENT)
        << what;
    EXPECT_FALSE(platform::NameInUse(dir / "out/server.003")) << what;
  }
  platform::SetHiddenFiles(platform::HiddenFiles::kUnnamed);
}

// What a flush covers: the directory of every name made, renamed or
// removed, and every existing file opened for writing; reads and failed
// opens note nothing.
TEST(WrittenPlaces, EveryWriteNotesItsPlace) {
  ScratchDir dir;
  testkit::MakeDir(dir / "out");
  testkit::MakeDir(dir / "hold");
  testkit::MakeDir(dir / "up");
  dir.Write("USER.SV", std::string(64, 'x'));
  dir.Write("LOG.SV", "");
  dir.Write("in.txt", "a\r\n");
  platform::ForgetPlacesWritten();

  platform::TextReader reader;
  ASSERT_EQ(reader.Open(dir / "in.txt"), 0);
  reader.Close();
  platform::TextWriter writer;
  EXPECT_EQ(writer.Create(dir / "missing/x"), ENOENT);
  EXPECT_TRUE(platform::PlacesWritten().paths.empty());

  ASSERT_EQ(writer.CreateHidden(dir / "out/server.001", dir / "out/.server.001"), 0);
  ASSERT_EQ(writer.CloseAs(dir / "out/server.001"), 0);
  ASSERT_EQ(writer.Create(dir / "hold/A.001"), 0);
  writer.Close();
  ASSERT_EQ(writer.Append(dir / "LOG.SV"), 0);
  writer.Close();
  platform::RecordFile records;
  ASSERT_TRUE(records.OpenIfExists(dir / "USER.SV"));
  records.Close();
  EXPECT_EQ(platform::RenameFile(dir / "in.txt", dir / "up/in.txt"), 0);
  EXPECT_EQ(platform::PlacesWritten().paths,
            (std::set<std::string>{dir.path(), dir / "LOG.SV", dir / "USER.SV", dir / "hold",
                                   dir / "out", dir / "up"}));

  // A place removed since is passed over; the places stay noted, since the
  // log and the register are written again after a flush.
  EXPECT_EQ(platform::DeleteFile(dir / "LOG.SV"), 0);
  platform::FlushWrittenPlaces();
  EXPECT_EQ(platform::PlacesWritten().paths.size(), 6u);
  EXPECT_FALSE(platform::PlacesWritten().untracked);
  platform::NoteUntrackedWrites();
  EXPECT_TRUE(platform::PlacesWritten().untracked);
  platform::FlushWrittenPlaces();  // the whole machine's flush
  EXPECT_FALSE(platform::PlacesWritten().untracked);
  platform::ForgetPlacesWritten();
}

}  // namespace
