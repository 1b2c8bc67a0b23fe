// Fuzzes ReadConfiguration on a KRV.SV made of the fuzz bytes. A faulty
// file must end the run with exit code 2 (never a crash, never another
// code); a file that is read must leave every value within its bounds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_util.h"
#include "server/config.h"
#include "server/exit_codes.h"
#include "server/run_context.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Scratch();
  fuzz::WriteBytes("KRV.SV", std::string(reinterpret_cast<const char*>(data), size));
  auto ctx = std::make_unique<RunContext>();
  ctx->consoleEnabled = false;
  fuzz::CatchRunEnd();
  try {
    ReadConfiguration(*ctx);
  } catch (const fuzz::RunEnded& end) {
    FUZZ_CHECK(end.code == kExitBadSetting);
    return 0;
  }
  for (const AreaEntry& entry : ctx->areaList) {
    FUZZ_CHECK(!entry.area.empty());
    FUZZ_CHECK(!(entry.area == "*** EOF"));
    FUZZ_CHECK(entry.area[0] != ';');
  }
  for (const DirectoryEntry& entry : ctx->directoryList) {
    FUZZ_CHECK(!(entry.letter >= 'a' && entry.letter <= 'z'));
    FUZZ_CHECK(entry.path.str().find(' ') == std::string::npos);
    FUZZ_CHECK(entry.description.str().find(' ') == std::string::npos);
  }
  for (const ReplyText& text : ctx->replyTexts) {
    FUZZ_CHECK(text.size() <= 79);
    FUZZ_CHECK(text.empty() || text[0] != ';');
  }
  FUZZ_CHECK(ctx->adminPassword.size() <= 255);
  return 0;
}
