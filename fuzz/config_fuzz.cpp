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
#include "server/server_config.h"

namespace krv {

int FuzzOne(const std::uint8_t* data, std::size_t size) {
  fuzz::Scratch();
  fuzz::WriteBytes("KRV.SV", std::string(reinterpret_cast<const char*>(data), size));
  auto config = std::make_unique<ServerConfig>();
  config->consoleEnabled = false;
  fuzz::CatchRunEnd();
  try {
    ReadConfiguration(*config);
  } catch (const fuzz::RunEnded& end) {
    FUZZ_CHECK(end.code == kExitBadSetting);
    return 0;
  }
  for (const AreaEntry& entry : config->areaList) {
    FUZZ_CHECK(!entry.area.empty());
    FUZZ_CHECK(!(entry.area == "*** EOF"));
    FUZZ_CHECK(entry.area[0] != ';');
  }
  for (const DirectoryEntry& entry : config->directoryList) {
    FUZZ_CHECK(!(entry.letter >= 'a' && entry.letter <= 'z'));
    FUZZ_CHECK(entry.path.str().find(' ') == std::string::npos);
    FUZZ_CHECK(entry.description.str().find(' ') == std::string::npos);
  }
  for (const ReplyTextSetting& reply : config->replyTexts) {
    const ReplyText& text = reply.value;
    FUZZ_CHECK(text.size() <= 79);
    FUZZ_CHECK(text.empty() || text[0] != ';');
  }
  FUZZ_CHECK(config->adminPassword.value.size() <= 255);
  return 0;
}

}  // namespace krv

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return krv::FuzzOne(data, size);
}
