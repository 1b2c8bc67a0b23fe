// The names a record may hold; see station_names.h.
#include "journal/station_names.h"

#include <string_view>

#include "journal/record.h"
#include "platform/file_info.h"
#include "platform/hidden_files.h"
#include "platform/paths.h"
#include "support/fixed_names.h"

namespace krv {

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// "<stem>.<number>" as the numbering makes a reply or held name: a stem of
// bytes that are no separator, no ":" and no control byte, not beginning
// with "." (a pending name), and 1 to 5 digits with an optional "-".
bool NumberedName(std::string_view name, std::string_view stem) {
  if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0) return false;
  std::string_view number = name.substr(stem.size());
  if (!number.empty() && number[0] == '-') number.remove_prefix(1);
  if (number.empty() || number.size() > 5) return false;
  for (const char c : number) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool PlainStem(std::string_view stem, std::size_t longest) {
  if (stem.empty() || stem.size() > longest || stem[0] == '.') return false;
  for (const char c : stem) {
    if (IsSeparator(c) || c == ':' || static_cast<unsigned char>(c) < 32) return false;
  }
  return true;
}

// A reply name of the output folder, or a held name of the hold folder.
bool StationReplyOrHeld(const StationNames& station, const std::string& name) {
  const std::string_view base =
      std::string_view(name).substr(platform::SplitName(name).folder.size());
  const std::size_t dot = base.rfind('.');
  if (dot == std::string_view::npos || !NumberedName(base, base.substr(0, dot + 1))) return false;
  if (!station.configured) {
    // A stem of the output folder's prefix and "server" or a callsign.
    return PlainStem(base.substr(0, dot), 64) && platform::BelowCurrentFolderWithoutLinks(name);
  }
  const auto under = [&name](const std::string& prefix, std::string_view stemEnd,
                             std::size_t longest) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    const std::size_t restDot = rest.rfind('.');
    if (restDot == std::string_view::npos) return false;
    const std::string_view stem = rest.substr(0, restDot);
    if (!stemEnd.empty()) return stem == stemEnd && NumberedName(rest, rest.substr(0, restDot + 1));
    return PlainStem(stem, longest) && NumberedName(rest, rest.substr(0, restDot + 1));
  };
  const std::string_view replyStem = kReplyStem;  // "server." and the number
  return under(station.outputDir, replyStem.substr(0, replyStem.size() - 1), 0) ||
         under(station.holdDir, {}, 6);
}

// A held file S has sent, until its commit: "." + the held name + ".sent";
// the mark of a held file the run made under a name foreseen before an
// outside writer: "." + the held name + ".made".
bool HiddenHeldName(const StationNames& station, const std::string& name, std::string_view suffix) {
  const std::size_t baseAt = platform::SplitName(name).folder.size();
  if (name.size() <= baseAt + 1 + suffix.size() || name[baseAt] != '.' ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  const std::string held =
      name.substr(0, baseAt) + name.substr(baseAt + 1, name.size() - baseAt - 1 - suffix.size());
  return StationReplyOrHeld(station, held) &&
         (station.configured || platform::BelowCurrentFolderWithoutLinks(name));
}

// USER.SV, LEDGER.SV or LOG.SV, as the run names it; for a program without the
// configuration also no link.
bool StationFile(const StationNames& station, const std::string& name, const char* fixed) {
  return name == fixed && (station.configured || platform::BelowCurrentFolderWithoutLinks(name));
}

// The set-aside messages of an input mail file.
bool RejectedFile(const StationNames& station, const std::string& name) {
  const std::string_view suffix = kRejectedSuffix;
  if (station.configured) {
    for (const std::string& input : station.inputs) {
      if (name == input + kRejectedSuffix) return true;
    }
    return false;
  }
  return name.size() > suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
         platform::BelowCurrentFolderWithoutLinks(name);
}

}  // namespace

std::string ForeignName(const StationNames& station, const JournalRecord& record) {
  // A name of the configured folders, or one below the station folder that
  // no link leads to (the folders' names may have changed in KRV.SV since).
  const StationNames below;
  const auto own = [&station, &below](auto accepts) {
    return accepts(station) || (station.configured && accepts(below));
  };
  // Inputs are only looked at (and read no further than their hash).
  for (const JournalInput& input : record.inputs) {
    if (input.hashedTo != input.handled) return input.name;
  }
  const JournalEffects& fx = record.effects;
  for (const JournalRename& r : fx.renames) {
    const bool ownFinal =
        own([&r](const StationNames& s) { return StationReplyOrHeld(s, r.final); });
    if (!ownFinal) return r.final;
    if (r.pending != platform::PendingName(r.final) || !own([&r](const StationNames& s) {
          return s.configured || platform::BelowCurrentFolderWithoutLinks(r.pending);
        })) {
      return r.pending;
    }
  }
  for (const JournalWrite& w : fx.writes) {
    if (!own([&w](const StationNames& s) {
          return StationFile(s, w.file, kRegisterName) || StationFile(s, w.file, kLedgerName) ||
                 RejectedFile(s, w.file);
        })) {
      return w.file;
    }
  }
  if (!fx.logBytes.empty() &&
      !own([&fx](const StationNames& s) { return StationFile(s, fx.logName, kLogName); })) {
    return fx.logName;
  }
  for (const std::vector<std::string>* names : {&record.made, &record.marked}) {
    for (const std::string& made : *names) {
      if (!own([&made](const StationNames& s) { return StationReplyOrHeld(s, made); })) {
        return made;
      }
    }
  }
  for (const std::string& removal : fx.removals) {
    if (!own([&removal](const StationNames& s) {
          return StationReplyOrHeld(s, removal) || HiddenHeldName(s, removal, kSentSuffix) ||
                 HiddenHeldName(s, removal, kMadeSuffix);
        })) {
      return removal;
    }
  }
  return {};
}

}  // namespace krv
