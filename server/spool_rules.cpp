// The spool's place among the station's folders (see spool_rules.h).
#include "server/spool_rules.h"

#include "platform/dir_search.h"
#include "server/exit_codes.h"
#include "server/or_fail.h"
#include "support/config_values.h"
#include "support/fixed_names.h"
#include "support/text.h"

namespace krv {

namespace {

// A folder of KRV.SV that the spool must keep apart from, and what one
// request could then delete or mail.
struct KeptFolder {
  std::string what;  // «the hold directory "hold/" (line 9)»
  // The value as configured, unquoted, since RelateFolders compares it; the quoted form is part of
  // what.
  std::string value;
  std::string loss;  // «other users' held files»
};

// The order here is the order in which SpoolFaults reports these folders, and RefuseFaultySpool
// shows only the first fault, so moving an entry can change the cause a run gives. The hold and
// output directories are added even when empty, as an empty one means the station folder.
std::vector<KeptFolder> KeptFolders(const ServerConfig& config, QuoteValue quote) {
  std::vector<KeptFolder> folders;
  const auto add = [&folders, quote](const std::string& what, const std::string& value, int line,
                                     const std::string& loss) {
    folders.push_back(
        {what + " " + quote(value) + " (line " + std::to_string(line) + ")", value, loss});
  };
  add(std::string("the ") + ValueWords(ConfigValue::kHoldDir), config.holdDir.value.str(),
      config.holdDir.line, "other users' held files");
  for (const DirectoryEntry& entry : config.directoryList) {
    // An entry without a path lists and sends nothing.
    if (entry.path.empty()) continue;
    add(std::string("file area ") + entry.letter, entry.path.str(), entry.line, "the area's files");
  }
  add(std::string("the ") + ValueWords(ConfigValue::kOutputDir), config.outputDir.value.str(),
      config.outputDir.line, "the replies waiting for the BBS");
  for (const Setting<Text>* input : {&config.vacationInputFile, &config.fileServerInputFile}) {
    // An unset input file names no folder. Without this test its empty value would be compared as
    // the station folder, which is what "" stands for in the calls of RelateFolders below.
    if (input->value.empty()) continue;
    add("the folder of the input file", input->value.str(), input->line, "the mail waiting there");
  }
  return folders;
}

const char* RelationWords(platform::FolderRelation relation) {
  switch (relation) {
    case platform::FolderRelation::kSame:
      return "is";
    case platform::FolderRelation::kHolds:
      return "holds";
    case platform::FolderRelation::kInside:
      return "lies in";
    default:
      // SpoolFaults passes over kUnknown and kApart before it asks for words, so this empty text
      // reaches none of its messages.
      return "";
  }
}

// A value in double quotes as it stands, as the run's causes show it.
std::string PlainQuoted(const std::string& value) {
  return "\"" + value + "\"";
}

}  // namespace

std::vector<SpoolFault> SpoolFaults(const ServerConfig& config, QuoteValue quote) {
  std::vector<SpoolFault> faults;
  const std::string spool = config.spoolDir.value.str();
  const int line = config.spoolDir.line;
  // «the spool directory "spool/"»
  const std::string spoolWhat =
      std::string("the ") + ValueWords(ConfigValue::kSpoolDir) + " " + quote(spool);
  const platform::FileSearch search = platform::SearchFiles(spool + "*.*");
  // A failed search does not end the checks: its fault goes in first, and the folder comparisons
  // still follow.
  if (search.error != 0) {
    faults.push_back({line, "cannot search " + spoolWhat,
                      spoolWhat + " cannot be searched: a run ends with that failure",
                      search.error});
  }
  const std::string wanted = UpperCase(kConfigName);
  for (const platform::FoundFile& file : search.files) {
    // Both names are compared in upper case, so krv.sv counts as well; the break gives one fault
    // however many spellings are there.
    if (UpperCase(file.name) != wanted) continue;
    const std::string danger = std::string(": every D, P and ! empties the spool and mails ") +
                               "what it holds, so one request could delete or mail the " +
                               "station's own files; give the spool a folder of its own";
    // danger starts with ": " for the cause. substr(1) drops only the colon and keeps the blank,
    // so the finding runs on as "since every D, P and !".
    faults.push_back({line, spoolWhat + " holds " + kConfigName + danger,
                      spoolWhat + " holds " + kConfigName +
                          ": a run ends at once (exit code 2), since" + danger.substr(1)});
    break;
  }
  // Files named by a spool without its "/" ("spool" finds "spool*.*") lie
  // in the station folder, which holds every other folder: one fault says
  // so, instead of one for each folder it holds.
  if (faults.empty() && platform::RelateFolders(spool, "") == platform::FolderRelation::kSame) {
    const std::string what = spoolWhat +
                             " has its files in the station folder itself (does it lack its "
                             "final \"/\"?)";
    const std::string danger =
        "every D, P and ! empties the spool and mails what it holds, so one request could "
        "delete or mail the station's own files; give the spool a folder of its own";
    faults.push_back({line, what + ": " + danger,
                      what + ": a run ends at once (exit code 2), since " + danger, 0});
    return faults;
  }
  for (const KeptFolder& kept : KeptFolders(config, quote)) {
    const platform::FolderRelation relation = platform::RelateFolders(spool, kept.value);
    if (relation == platform::FolderRelation::kUnknown ||
        relation == platform::FolderRelation::kApart)
      continue;
    // With the spool "spool/" and an empty hold directory the relation is kInside and the kept
    // folder is the station folder, which is the normal layout. With the spool "out/tmp/" and the
    // output directory "out/" it is kInside too, but "out/" is not the station folder, so the
    // fault is reported.
    if (relation == platform::FolderRelation::kInside &&
        platform::RelateFolders(kept.value, "") == platform::FolderRelation::kSame)
      continue;
    const std::string what = spoolWhat + " " + RelationWords(relation) + " " + kept.what;
    const std::string danger =
        "every D, P and ! empties the spool and mails what it holds, so "
        "one request could delete or mail " +
        kept.loss + "; give the spool a folder of its own";
    faults.push_back({line, what + ": " + danger,
                      what + ": a run ends at once (exit code 2), since " + danger, 0});
  }
  return faults;
}

void RefuseFaultySpool(const ServerConfig& config) {
  const std::vector<SpoolFault> faults = SpoolFaults(config, PlainQuoted);
  if (faults.empty()) return;
  const SpoolFault& first = faults.front();
  // This has to come before EndWithCause: a search fault carries its errno and ends the run with
  // that failure, while the other faults carry 0 and go on to exit code 2, with a cause such as
  // "KRV.SV:9: the spool directory ...".
  OrFail(first.searchError, "cannot search the folder", config.spoolDir.value.str());
  EndWithCause(kExitBadSetting,
               std::string(kConfigName) + ":" + std::to_string(first.line) + ": " + first.cause);
}

}  // namespace krv
