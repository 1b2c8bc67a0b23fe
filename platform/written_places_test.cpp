// Tests of the places noted for the flush to stable storage.
#include "platform/written_places.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>

#include "platform/record_file.h"
#include "platform/text_reader.h"
#include "platform/text_writer.h"
#include "platform/whole_files.h"
#include "testkit/scratch.h"

namespace {

using krv::testkit::ScratchDir;

// opens note nothing.
TEST(WrittenPlaces, EveryWriteNotesItsPlace) {
  ScratchDir dir;
  krv::testkit::MakeDir(dir / "out");
  krv::testkit::MakeDir(dir / "hold");
  krv::testkit::MakeDir(dir / "up");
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
