// The entry of one callsign read and written, with or without the run's
// index; see register.h.

#include "register/register.h"

#include "platform/record_file.h"
#include "platform/run_end.h"
#include "register/record_scan.h"
#include "support/dates.h"
#include "support/fixed_names.h"

namespace krv {

namespace {

// The marker stands in both dates, which is how FirstDateToWrite later recognises an entry that
// has never been written. The fields not set here keep the initial values of UserValues.
UserValues Defaults(const RegisterSettings& settings) {
  UserValues values;
  values.firstDate = settings.notServedMarker;
  values.lastDate = settings.notServedMarker;
  values.invoiceOn = settings.defaultInvoice;
  return values;
}

// The record WriteUser writes for `callsign`, but for its first date.
UserRecord RecordToWrite(const std::string& callsign, const UserValues& values,
                         const std::string& today) {
  UserRecord record;
  record.callsign = callsign;
  record.vacationCount = values.vacationCount;
  record.fileServerCount = values.fileServerCount;
  record.lastDate = today;
  if (values.invoiceOn) SetBit(record.attributes, kInvoiceBit);
  if (values.excludedUser) SetBit(record.attributes, kExcludedBit);
  return record;
}

// The first date of a record written over an existing register.
std::string FirstDateToWrite(const UserValues& values, const RegisterSettings& settings,
                             const std::string& today) {
  // The comparison works only if `values` were read with the same marker as in `settings`; with
  // another marker, the marker text itself would be taken for a date and kept.
  return values.firstDate == settings.notServedMarker ? today : values.firstDate.str();
}

}  // namespace

UserValues ReadUser(const std::string& callsign, const RegisterSettings& settings) {
  platform::RecordFile file;
  // A missing register is no failure for a read: the defaults are returned and no file is made.
  if (!file.OpenIfExists(kRegisterName)) return Defaults(settings);
  UserValues values = Defaults(settings);
  // Must outlive `match`, whose `bytes` point into it.
  std::string block;
  const RecordMatch match = FindRecord(file, callsign, block);
  // The record as the scan read it: no second read of the file.
  if (match.result.found) values = ValuesOf(DecodeRecordAt(match.bytes));
  file.Close();
  return values;
}

void WriteUser(const std::string& callsign, const UserValues& values,
               const RegisterSettings& settings) {
  // Asked for once, so the first and last date of a new entry agree even when midnight passes
  // during the write.
  const std::string today = TodayText();
  UserRecord record = RecordToWrite(callsign, values, today);
  platform::RecordFile file;
  std::int32_t number = 0;
  if (file.OpenIfExists(kRegisterName)) {
    // The matching record's number, or the record count on a miss, so the one write below either
    // overwrites or appends: with 3 records and no match it goes to offset 78.
    number = FindUser(file, callsign).recordNumber;
    record.firstDate = FirstDateToWrite(values, settings, today);
  } else {
    if (const int err = file.Create(kRegisterName)) {
      platform::Fail(err, RegisterCreateFailure(), kRegisterName);
    }
    // `number` is still 0 here, so the entry becomes the first record, and a first date already in
    // `values` is not kept.
    record.firstDate = today;
  }
  // Widened before the multiplication, so that the offset is worked out in 64 bits.
  file.WriteAt(static_cast<std::uint64_t>(number) * kRecordSize, EncodeRecord(record));
  file.Close();
}

UserValues ReadUser(RegisterIndex& index, const std::string& callsign,
                    const RegisterSettings& settings, const RecordStage* stage) {
  if (!index.OpenRegister()) return Defaults(settings);
  // The index takes in staged records as well, so the number found may be of a record that is not
  // in the file yet; ReadRecord needs the same stage to see it.
  const FindResult found = index.Lookup(callsign);
  if (!found.found) return Defaults(settings);
  return ValuesOf(index.ReadRecord(found.recordNumber, stage));
}

void WriteUser(RegisterIndex& index, const std::string& callsign, const UserValues& values,
               const RegisterSettings& settings, RecordStage* stage) {
  const std::string today = TodayText();
  UserRecord record = RecordToWrite(callsign, values, today);
  // Left as it is for a new register: not found, record number 0, which makes WriteRecord write at
  // the start of the file and enter the key.
  FindResult found;
  if (index.OpenRegister()) {
    found = index.Lookup(callsign);
    record.firstDate = FirstDateToWrite(values, settings, today);
  } else {
    index.CreateRegister();
    record.firstDate = today;
  }
  // `found` must be from a lookup with no write since: on a miss WriteRecord enters the callsign
  // under that number and counts the register one record longer.
  index.WriteRecord(callsign, found, EncodeRecord(record), stage);
}

}  // namespace krv
