// Reading and writing the sender's register entry (see sender.h).
#include "server/sender.h"

#include <cstdint>
#include <vector>

#include "platform/file_info.h"
#include "platform/text_reader.h"
#include "server/mail.h"
#include "support/fixed_names.h"

namespace krv {

RegisterSettings ServerRegisterSettings(const ServerConfig& config) {
  return RegisterSettings{.notServedMarker = kNotServedMarker,
                          .defaultInvoice = config.defaultInvoice.value};
}

namespace {

// The register's records as the journal stages them.
class JournalRecords : public RecordStage {
 public:
  explicit JournalRecords(Journal& journal) : journal_(journal) {}
  void Stage(std::uint64_t offset, const std::string& bytes) override {
    journal_.StageWrite(kRegisterName, offset, bytes);
  }
  void LayOver(std::uint64_t offset, std::size_t size, std::string& bytes) const override {
    journal_.OverlayStagedWrites(kRegisterName, offset, size, bytes);
  }
  bool Covers(std::uint64_t offset, std::size_t size, std::string& bytes) const override {
    return journal_.StagedBytes(kRegisterName, offset, size, bytes);
  }

 private:
  Journal& journal_;
};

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
  const JournalRecords staged(files.journal);
  return ReadUser(files.registerIndex, fromCall, ServerRegisterSettings(config), &staged);
}

void WriteSender(const ServerConfig& config, RunFiles& files, const std::string& fromCall,
                 const UserValues& values) {
  JournalRecords staged(files.journal);
  WriteUser(files.registerIndex, fromCall, values, ServerRegisterSettings(config), &staged);
}

}  // namespace krv
