// The user register USER.SV (record_layout.h): the entry of one callsign
// read and written, by the server and the register editor alike.
//
// The plain operations open the file, do their work and close it: nothing
// is cached, since the register editor may change the file between runs.
// A run of the server goes through a RegisterIndex instead. Failures of the
// file (an incomplete last record included, read as a failure once the
// scan reaches it) end the run.
#ifndef KRV_REGISTER_REGISTER_H_
#define KRV_REGISTER_REGISTER_H_

#include <string>

#include "register/register_index.h"
#include "register/user_record.h"

namespace krv {

// The two settings in which the server and the register editor differ.
struct RegisterSettings {
  std::string notServedMarker;  // "At First" / " First"
  bool defaultInvoice = false;  // invoice of a callsign without record
};

UserValues ReadUser(const std::string& callsign, const RegisterSettings& settings);

// Writes the entry of `callsign` over its record, or as a new last record.
// The last date written is today, whatever `values.lastDate` holds; the
// first date is today as well when the register is new or `values.firstDate`
// is the not-served marker.
void WriteUser(const std::string& callsign, const UserValues& values,
               const RegisterSettings& settings);

// As ReadUser and WriteUser, through `index`: the same results, the same
// file and the same failures, without a scan of the register per call.
// With a stage, the reads see its staged records and the write is staged.
UserValues ReadUser(RegisterIndex& index, const std::string& callsign,
                    const RegisterSettings& settings, const RecordStage* stage = nullptr);
void WriteUser(RegisterIndex& index, const std::string& callsign, const UserValues& values,
               const RegisterSettings& settings, RecordStage* stage = nullptr);

}  // namespace krv

#endif  // KRV_REGISTER_REGISTER_H_
