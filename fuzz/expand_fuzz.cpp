// Fuzzes ExpandLine with fuzzed message, command and configuration values:
// the result keeps its bound, and a line without "$" comes back as it
// stands.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_util.h"
#include "server/command_state.h"
#include "server/message.h"
#include "server/server_config.h"
#include "server/templates.h"

namespace krv {

// Splits one fuzz input into field values and the line to expand, then checks the result of
// ExpandLine. The order of the Consume calls fixes what each byte means, so reordering them
// changes what saved inputs test.
int FuzzOne(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  auto config = std::make_unique<ServerConfig>();
  auto message = std::make_unique<Message>();
  auto command = std::make_unique<CommandState>();
  MessageHeader& header = message->header;
  for (Text* value :
       {&header.fromCall, &header.fromBbs, &header.toCall, &header.toBbs, &header.msgFrom,
        &header.msgTo, &header.msgSubject, &header.msgDate, &header.msgId, &message->user.firstDate,
        &message->user.lastDate, &command->requestedName, &command->currentFileName}) {
    *value = in.ConsumeRandomLengthString(300);
  }
  // Integers are taken from the back of the data, strings from the front. Once the data is used
  // up, an integer comes out as the lowest value of its type.
  header.msgType = in.ConsumeIntegral<char>();
  command->commandLetter = in.ConsumeIntegral<char>();
  message->lineCount = in.ConsumeIntegral<Int16>();
  message->user.vacationCount = in.ConsumeIntegral<Int16>();
  config->maxVacationMessages.value = in.ConsumeIntegral<Int16>();
  message->user.fileServerCount = in.ConsumeIntegral<Int16>();
  command->heldNumber = in.ConsumeIntegral<Int16>();
  message->user.invoiceOn = in.ConsumeBool();
  // Must come last, as it takes whatever is left; the line is empty if nothing is.
  const std::string line = in.ConsumeRemainingBytesAsString();

  const std::string result = ExpandLine(*config, *message, *command, line);
  FUZZ_CHECK(result.size() <= kTextBound);
  // Compared with Cut(line), because the raw line has no length limit here.
  if (line.find('$') == std::string::npos) FUZZ_CHECK(result == Cut(line));
  // Expansion only reads: the same line gives the same text.
  FUZZ_CHECK(ExpandLine(*config, *message, *command, line) == result);
  return 0;
}

}  // namespace krv

// C linkage, because libFuzzer finds its entry point by the unmangled name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return krv::FuzzOne(data, size);
}
