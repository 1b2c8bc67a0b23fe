// The names a record of KRV.JNL may hold. Whoever can write the station's
// folders can write its journal, so a record is hostile input to every
// program that replays it: it may name only the station's own files, and a
// record that names anything else is refused with the name, never replayed.
//
// The station's own files: USER.SV and LEDGER.SV (their record writes), LOG.SV (its log
// bytes), the reply names of the output folder and the held names of the
// hold folder (renamed from their pending names, removed when sent), the
// two input mail files (only read, for their identity) and their ".rej"
// files (the messages set aside from them).
#ifndef KRV_JOURNAL_STATION_NAMES_H_
#define KRV_JOURNAL_STATION_NAMES_H_

#include <string>
#include <vector>

namespace krv {

struct JournalRecord;

struct StationNames {
  // The run's configured folders, as prefixes the names begin with
  // ("out\", "hold\"), and its input mail files (whose ".rej" files a
  // record may write). Unknown (a program without the configuration,
  // qormedit): a reply or held name may be in any folder below the current
  // one that no symbolic link leads to.
  bool configured = false;
  std::string outputDir;
  std::string holdDir;
  std::vector<std::string> inputs;
};

// The first name of `record` that is none of the station's own files, or
// the empty text when every name is one. With the configuration, a name of
// its folders and one below the current folder reached through no link are
// both the station's (KRV.SV may name other folders since the record was
// written). `record`'s inputs must be hashed to their handled points (the
// replay reads no input file); their names are only looked at.
std::string ForeignName(const StationNames& station, const JournalRecord& record);

}  // namespace krv

#endif  // KRV_JOURNAL_STATION_NAMES_H_
