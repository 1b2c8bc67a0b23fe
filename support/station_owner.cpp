// The switch to the station's owner at a program's start, and its refusal.
#include "support/station_owner.h"

#include <cstring>

#include "platform/console.h"
#include "platform/run_end.h"

namespace krv {

namespace {

// `word` as one shell word: as it stands when it holds only harmless
// characters, else in single quotes.
std::string ShellWord(const std::string& word) {
  // An empty word is not plain: it must come out as '' or the shell would drop the argument.
  const bool plain = !word.empty() && word.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789_./=:,+-@%") == std::string::npos;
  if (plain) return word;
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so each one closes the quoting, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

// Without a user name for the uid, setpriv takes the bare numbers, while runuser needs a name. The
// "--" ends the tool's own options, so arguments such as -L reach the program.
std::string CommandAsOwner(const platform::StationOwner& owner, const std::string& argv0,
                           const std::vector<std::string>& args) {
  std::string line = owner.name.empty()
                         ? "setpriv --reuid=" + std::to_string(owner.uid) +
                               " --regid=" + std::to_string(owner.gid) + " --clear-groups --"
                         : "runuser -u " + ShellWord(owner.name) + " --";
  line += " " + ShellWord(argv0);
  for (const std::string& arg : args) line += " " + ShellWord(arg);
  return line;
}

// Returns unless the switch was refused; a refusal is reported, recorded and ends the run, so the
// caller needs no check of its own.
void RunAsStationOwner(const std::string& program, const std::string& station,
                       const std::string& argv0, const std::vector<std::string>& args) {
  const platform::StationOwner owner = platform::BecomeStationOwner(station);
  if (owner.outcome != platform::StationOwner::Outcome::kRefused) return;
  const std::string who = owner.name.empty()
                              ? "user " + std::to_string(owner.uid)
                              : owner.name + " (uid " + std::to_string(owner.uid) + ")";
  const std::string why = owner.step + ": " + std::strerror(owner.err);
  if (owner.uid == 0) {
    // The folder could not be looked at, so its owner is not known.
    platform::ErrorLine(program + ": started by root, and cannot tell whose station this is (" +
                        why + "); nothing was done");
    platform::RecordEndCause("cannot look at the station folder", station, owner.err);
    // EndRun must not return here: the code below would go on to report uid 0 as a known owner.
    platform::EndRun(kExitNotTheOwner);
  }
  platform::ErrorLine(
      program + ": started by root in a station that belongs to " + who +
      ", and cannot run as that user (" + why +
      "); nothing was done. Run it as the station's owner: " + CommandAsOwner(owner, argv0, args));
  // Recorded before EndRun, since nothing after that call is reached.
  platform::RecordEndCause("cannot run as the station's owner", station, owner.err);
  platform::EndRun(kExitNotTheOwner);
}

}  // namespace krv
