// Reading and writing the sender's register entry (see sender.h).
#include "server/sender.h"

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
    StageWrite(journal_, kRegisterName, offset, bytes);
  }
  void LayOver(std::uint64_t offset, std::size_t size, std::string& bytes) const override {
    OverlayStagedWrites(journal_, kRegisterName, offset, size, bytes);
  }

 private:
  Journal& journal_;
};

}  // namespace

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
