// Reading and writing the sender's register entry (see sender.h).
#include "server/sender.h"

#include <cstdint>
#include <vector>

#include "platform/file_info.h"
#include "platform/text_reader.h"
#include "server/mail.h"
#include "server/transaction.h"
#include "support/fixed_names.h"

namespace krv {

RegisterSettings ServerRegisterSettings(const ServerConfig& config) {
  return RegisterSettings{.notServedMarker = kNotServedMarker,
                          .defaultInvoice = config.defaultInvoice.value};
}

namespace {

// Adds the callsign of each line of `input` that reads as a "From" line.
// Lines of message bodies may add callsigns nobody sends from, which costs
// a slot each and nothing else.
void AddSendersIn(const std::string& input, std::vector<std::string>& callsigns) {
  platform::TextReader reader;
  if (reader.Open(input) != 0) return;
  Text call;
  while (!reader.AtEnd()) {
    if (FromLineCallsign(reader.ReadLineView(), call)) callsigns.push_back(call.str());
  }
  reader.Close();
}

}  // namespace

void ExpectSenders(const ServerConfig& config, RunFiles& files) {
  const std::uint64_t registerBytes = platform::Inspect(kRegisterName).size;
  std::uint64_t inputBytes = 0;
  const std::vector<std::string> inputs = {config.vacationInputFile.value,
                                           config.fileServerInputFile.value};
  for (const std::string& input : inputs) inputBytes += platform::Inspect(input).size;
  std::vector<std::string> callsigns;
  if (inputBytes <= registerBytes) {
    callsigns.push_back("");  // the sender of a message without a "From" line
    for (const std::string& input : inputs) AddSendersIn(input, callsigns);
  }
  files.registerIndex.Expect(callsigns);
}

UserValues ReadSender(const ServerConfig& config, RunFiles& files, const std::string& fromCall) {
  const TransactionRecords staged(files.transaction, kRegisterName);
  return ReadUser(files.registerIndex, fromCall, ServerRegisterSettings(config), &staged);
}

void WriteSender(const ServerConfig& config, RunFiles& files, const std::string& fromCall,
                 const UserValues& values) {
  TransactionRecords staged(files.transaction, kRegisterName);
  WriteUser(files.registerIndex, fromCall, values, ServerRegisterSettings(config), &staged);
}

}  // namespace krv
