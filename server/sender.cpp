// Reading and writing the sender's register entry (see sender.h).
#include "server/sender.h"

#include "support/fixed_names.h"

RegisterSettings ServerRegisterSettings(const ServerConfig& config) {
  return RegisterSettings{.notServedMarker = kNotServedMarker,
                          .defaultInvoice = config.defaultInvoice.value};
}

UserValues ReadSender(const ServerConfig& config, RegisterIndex& index,
                      const std::string& fromCall) {
  return ReadUser(index, fromCall, ServerRegisterSettings(config));
}

void WriteSender(const ServerConfig& config, RegisterIndex& index, const std::string& fromCall,
                 const UserValues& values) {
  WriteUser(index, fromCall, values, ServerRegisterSettings(config));
}
