// The fixture of the server's tests of its reply files (reply_numbers,
// held_names, kept_files, restart_cleanup, reply_writer, reply_listing): a
// scratch station with out/ and hold/, and the calls those tests make.
#ifndef KRV_TESTKIT_REPLY_FIXTURE_H_
#define KRV_TESTKIT_REPLY_FIXTURE_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "server/held_names.h"
#include "server/kept_files.h"
#include "server/reply_numbers.h"
#include "server/reply_writer.h"
#include "testkit/scratch.h"
#include "testkit/server_context.h"

namespace krv::testkit {

// A fresh current directory with out/ and hold/; the old one comes back.
class ReplyFixture : public ReplyScratchTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ReplyScratchTest::SetUp());
    std::filesystem::create_directory("hold");
    ctx_.config.holdDir.value = "hold\\";
  }
  // The reply written from `templ` (into LIST.SV) with the current command.
  // The run has kept the template of the last call: it is dropped, as an
  // upload of the file would drop it.
  std::string Reply(const std::string& templ) {
    WriteFile("LIST.SV", templ);
    DropKeptFiles(ctx_.files);
    ctx_.files.replyNumbers = ReplyNumbers();
    std::filesystem::remove_all("out");
    std::filesystem::create_directory("out");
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
    CommitStaged(ctx_.files);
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
    std::filesystem::create_directories(dir);
    for (int i = 0; i < count; ++i) WriteFile(dir + "/F" + std::to_string(i) + ".TXT", "x");
  }
};

}  // namespace krv::testkit

#endif  // KRV_TESTKIT_REPLY_FIXTURE_H_
