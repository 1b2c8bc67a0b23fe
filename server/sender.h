// The register entry of the sender of the message being handled, as both
// services read it and write it back.
#ifndef KRV_SERVER_SENDER_H_
#define KRV_SERVER_SENDER_H_

#include <string>

#include "register/register.h"
#include "server/run_files.h"
#include "server/server_config.h"

namespace krv {

// Tells the run's register index the senders of the service input files
// of `config` (every line of them that reads as a "From" header line),
// read ahead, so that a large register's index holds their records alone.
// Nothing is read when the inputs are together longer than the register,
// where reading them ahead costs more than indexing every record.
void ExpectSenders(const ServerConfig& config, RunFiles& files);

// The server's register settings: the marker "At First" and defaultInvoice.
RegisterSettings ServerRegisterSettings(const ServerConfig& config);

// ReadUser(fromCall), through the run's register index, with the records
// the journal has staged laid over.
UserValues ReadSender(const ServerConfig& config, RunFiles& files, const std::string& fromCall);

// WriteUser(fromCall) with `values`, through the run's register index: the
// record is staged in the journal with the other effects of the message.
void WriteSender(const ServerConfig& config, RunFiles& files, const std::string& fromCall,
                 const UserValues& values);

}  // namespace krv

#endif  // KRV_SERVER_SENDER_H_
