// Fuzzes ExpandLine with fuzzed run-context values: the result keeps its
// bound, and a line without "$" comes back as it stands.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_util.h"
#include "server/run_context.h"
#include "server/templates.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  auto ctx = std::make_unique<RunContext>();
  for (Text* value :
       {&ctx->fromCall, &ctx->fromBbs, &ctx->toCall, &ctx->toBbs, &ctx->msgFrom, &ctx->msgTo,
        &ctx->msgSubject, &ctx->msgDate, &ctx->msgId, &ctx->user.firstDate, &ctx->user.lastDate,
        &ctx->requestedName, &ctx->currentFileName}) {
    *value = in.ConsumeRandomLengthString(300);
  }
  ctx->msgType = in.ConsumeIntegral<char>();
  ctx->commandLetter = in.ConsumeIntegral<char>();
  ctx->lineCount = in.ConsumeIntegral<Int16>();
  ctx->user.vacationCount = in.ConsumeIntegral<Int16>();
  ctx->maxVacationMessages = in.ConsumeIntegral<Int16>();
  ctx->user.fileServerCount = in.ConsumeIntegral<Int16>();
  ctx->heldNumber = in.ConsumeIntegral<Int16>();
  ctx->user.invoiceOn = in.ConsumeBool();
  const std::string line = in.ConsumeRemainingBytesAsString();

  const std::string result = ExpandLine(*ctx, line);
  FUZZ_CHECK(result.size() <= kTextBound);
  if (line.find('$') == std::string::npos) FUZZ_CHECK(result == Cut(line));
  // Expansion reads the context only: the same line gives the same text.
  FUZZ_CHECK(ExpandLine(*ctx, line) == result);
  return 0;
}
