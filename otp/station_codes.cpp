// The password test of U and "!" with one-time passwords (see
// station_codes.h).
#include "otp/station_codes.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "otp/guess_state.h"
#include "otp/hotp.h"
#include "otp/ocra.h"
#include "otp/users_file.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_info.h"
#include "platform/private_file.h"

namespace krv::otp {
namespace {

// A spent code recognised this far behind the counter is named as such, so
// that the operator learns of a replayed one.
constexpr std::uint64_t kSpentLookBack = 100;
// Upper bound handed to ReadPrivateFile for KRV.OTW, 1048576 bytes, the same for the judge and for
// the status.
constexpr std::size_t kMaxGuessStateBytes = 1 << 20;

// The mask leaves at most four octal digits, so the text fits the buffer; the file type bits of a
// raw mode drop out.
std::string Mode(unsigned permissions) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", permissions & 07777);
  return text;
}

void Tell(const std::string& text) {
  platform::ErrorLine("krv-server: one-time passwords: " + text);
}

// Why KRV.OTW, read so, cannot be trusted; empty when it can. It holds no
// secret, but whoever may change it may lift the throttle.
std::string GuessStateRefusal(const platform::PrivateFileRead& read) {
  // A KRV.OTW that does not exist is the normal state before the first wrong code, so it has to
  // pass before the kind test below, which would refuse it.
  if (read.kind == platform::PrivateFileKind::kMissing && read.err == 0) return "";
  if (read.kind == platform::PrivateFileKind::kLink)
    return std::string(kGuessStateName) + " is a symbolic link, not the file itself";
  if (read.err != 0)
    return std::string(kGuessStateName) + " cannot be read: " + std::strerror(read.err);
  if (read.kind != platform::PrivateFileKind::kFile)
    return std::string(kGuessStateName) + " is not a regular file";
  // Only write bits of group and others count here: 0644 passes, 0622 does not. FileRefusal is
  // stricter for KRV.OTP, where reading alone gives the secrets away.
  if (read.permissions & 022)
    return std::string(kGuessStateName) + " can be changed by others (mode " +
           Mode(read.permissions) + "); chmod 600 " + kGuessStateName;
  return "";
}

// Tries the counters first to first + count - 1 and returns the lowest whose bound code matches; a
// count of 0 finds nothing.
std::optional<std::uint64_t> FindBoundCode(const std::string& secret, std::uint64_t first,
                                           std::uint64_t count, const std::string& code,
                                           const std::string& command, unsigned digits) {
  if (!LooksLikeCode(code, digits)) return std::nullopt;
  const std::optional<OcraSuite> suite = ParseOcraSuite(BoundSuite(digits));
  if (!suite) return std::nullopt;
  OcraInput input;
  // The question is derived from the command, so a code made for "! ls" finds no match when it
  // arrives with "! rm". It is the same for the whole search; only the counter changes.
  input.question = BoundQuestion(command);
  for (std::uint64_t c = first; c < first + count; ++c) {
    input.counter = c;
    if (OcraCode(*suite, secret, input) == code) return c;
  }
  return std::nullopt;
}

// Strips blanks at both ends and leaves those inside for UngroupedCode: in " 359152 " start is 1
// and the last digit stands at 6, so 6 - 1 + 1 = 6 characters remain.
std::string Trimmed(const std::string& text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return "";
  return text.substr(start, text.find_last_not_of(' ') - start + 1);
}

// Judges one attempt, with Run as the single entry. Both the real test and the dry run take this
// path; write_ decides whether files are replaced and the operator is told. An object serves one
// Run only, since spent_ and guesses_ are not reset.
class Judge {
 public:
  Judge(const CodeAttempt& attempt, bool write) : attempt_(attempt), write_(write) {}
  CodeVerdict Run();

 private:
  CodeVerdict Refuse(const char* reason, const std::string& detail);
  // Counts a wrong code of the callsign in KRV.OTW, under the name its
  // line gives it (a word without blanks); false when that could not be
  // stored.
  bool CountWrong(std::int64_t now);

  // A reference, not a copy: the attempt must outlive the Judge.
  const CodeAttempt& attempt_;
  const bool write_;
  // Set once the use of the code is stored, and read by Refuse, so it must be set before a refusal
  // that follows a fresh code. It stays false in a dry run.
  bool spent_ = false;
  GuessState guesses_;
  // The spelling from KRV.OTP, not the one sent, so that attempts as "ja1sop" and "JA1SOP" share
  // one count.
  std::string lineUser_;
};

CodeVerdict Judge::Refuse(const char* reason, const std::string& detail) {
  CodeVerdict verdict;
  verdict.test = PasswordTest::kRefused;
  verdict.reason = reason;
  verdict.spent = spent_;
  verdict.detail = detail + (spent_ ? "; the code is spent" : "");
  // The addition about the rest of the run is left out when an earlier wrong password had already
  // shut the commands.
  if (write_)
    Tell(verdict.detail + (attempt_.passShut ? "" : "; U and ! refused for the rest of this run"));
  return verdict;
}

// Needs guesses_ and lineUser_ filled by Run. Adding a record may move the others, so pointers
// into guesses_.records taken before the call must not be used after it; that is why record is
// taken anew after the push_back.
bool Judge::CountWrong(std::int64_t now) {
  GuessRecord* record = FindGuessRecord(guesses_, lineUser_);
  if (record == nullptr) {
    guesses_.records.push_back({lineUser_, 0, 0});
    record = &guesses_.records.back();
  }
  ++record->wrong;
  record->lastWrong = now;
  // A dry run reports success, so that Run goes on to the verdict a stored count would have led
  // to.
  if (!write_) return true;
  return platform::ReplacePrivateFile(kGuessStateName, kGuessStatePending,
                                      FormatGuessState(guesses_)) == 0;
}

// The order carries the rules: both files and the line must be usable before a code is looked for,
// a fresh code is stored as spent before anything may refuse it, and only then are the shut pass,
// the throttle, the PIN and the binding tested.
CodeVerdict Judge::Run() {
  const platform::PrivateFileRead read =
      platform::ReadPrivateFile(kStationOtpName, kMaxUsersFileBytes);
  // The default verdict is kNotInUse, which hands the decision to the configured password. Only a
  // file that is really absent may get here; one that cannot be read has err set and is refused
  // below.
  if (read.kind == platform::PrivateFileKind::kMissing && read.err == 0) return {};
  if (const std::string why = FileRefusal(read); !why.empty())
    return Refuse(refusal::kBadFile, std::string(kStationOtpName) + " " + why);

  // line, and user further down, point into file.lines. Changes made through them are what
  // FormatUsersFile writes later, so no line may be added or removed in between.
  UsersFile file = ParseUsersFile(read.bytes);
  UsersFileLine* line = FindUser(file, attempt_.callsign);
  const std::string who = Printable(attempt_.callsign);
  if (line == nullptr)
    return Refuse(refusal::kNoLine, who + " has no line in " + std::string(kStationOtpName));
  if (!line->fault.empty())
    return Refuse(refusal::kBadLine, "the line of " + who + " " + line->fault);
  HotpUser& user = line->hotp;
  lineUser_ = user.user;
  const std::optional<std::string> secret = SecretFromHex(user.secretHex);
  if (!secret)
    return Refuse(refusal::kBadLine, "the line of " + who + " has a secret that is not hex");

  // Read before the code is matched: when KRV.OTW is refused, nothing has been spent and the same
  // code can still be used afterwards.
  const platform::PrivateFileRead state =
      platform::ReadPrivateFile(kGuessStateName, kMaxGuessStateBytes);
  if (const std::string why = GuessStateRefusal(state); !why.empty())
    return Refuse(refusal::kBadFile, why);
  guesses_ = ParseGuessState(state.bytes);
  const std::int64_t now = platform::SecondsNow();
  // Null when no wrong code is on record; otherwise it points into guesses_.records, and an
  // acceptance uses that address to remove the entry.
  const GuessRecord* record = FindGuessRecord(guesses_, lineUser_);
  // A wrong code recorded in the future means the clock was set back: it
  // would hold the callsign for as long, so its wait counts from now on.
  const bool looked = record == nullptr || record->lastWrong > now || NextLook(*record) <= now;

  // With a PIN the word is the PIN, then the code, as liboath's PAM module
  // takes them; a wrong PIN still spends the code behind it.
  const std::string word = UngroupedCode(Trimmed(attempt_.word));
  std::string code = word;
  bool pinRight = true;
  if (!HasNoPin(user)) {
    // The code is the last user.digits characters and the PIN is what precedes them: "77359152"
    // with six digits splits at 2 into "77" and "359152". A word no longer than the code gives 0,
    // so a missing PIN leaves the code whole and it is still found and spent.
    const std::size_t split = word.size() > user.digits ? word.size() - user.digits : 0;
    pinRight = word.compare(0, split, user.pin) == 0 && split == user.pin.size();
    code = word.substr(split);
  }

  const std::uint64_t next = NextCounter(user);
  // The search starts at the first unused counter and covers kAcceptWindow of them, so the sender
  // may have skipped some codes.
  std::optional<std::uint64_t> found =
      user.bound ? FindBoundCode(*secret, next, kAcceptWindow, code, attempt_.command, user.digits)
                 : FindCode(*secret, next, kAcceptWindow, code, user.digits);
  bool plainFromBound = false;
  // A plain code from a bound callsign is looked for only to spend it; plainFromBound makes sure
  // that it is refused further down.
  if (!found && user.bound) {
    found = FindCode(*secret, next, kAcceptWindow, code, user.digits);
    plainFromBound = found.has_value();
  }

  if (found) {
    user.hasCounter = true;
    // Moving to the counter found also retires the ones skipped: with 1 next, a code of counter 5
    // makes 6 the next, and 2 to 4 no longer work.
    user.counter = *found;
    user.lastCode = code;
    user.lastTime = LastUseTimeNow();
    // Without this flag FormatUsersFile would write the line's old text and the use would be lost.
    line->changed = true;
    if (write_) {
      // When the use cannot be stored the code is refused even if all else is right, since it
      // would work again. spent_ is still false then, as the file does not show the use.
      if (const int err = platform::ReplacePrivateFile(kStationOtpName, kStationOtpPending,
                                                       FormatUsersFile(file)))
        return Refuse(refusal::kUnrecorded,
                      "cannot record the use of a code of " + who + ": " + std::strerror(err));
    }
    spent_ = write_;
    // Names the counter, never the code, because this text goes to the operator.
    const std::string which = "code " + std::to_string(*found) + " of " + who;
    if (attempt_.passShut)
      return Refuse(refusal::kShut, which + " came after a wrong password of this run");
    if (!looked) return Refuse(refusal::kThrottled, which + " came while its codes are throttled");
    // A right code with a wrong PIN counts as a wrong one, which throttles guessing at the PIN.
    // Whether the count could be stored does not matter here: the attempt is refused either way.
    if (!pinRight) {
      (void)CountWrong(now);
      return Refuse(refusal::kPin, which + " came with a wrong PIN");
    }
    if (plainFromBound) {
      (void)CountWrong(now);
      return Refuse(refusal::kNotBound, which + " is a plain code, and " + who +
                                            " takes only codes bound to their command");
    }
    // An acceptance ends the row of wrong codes. If that cannot be stored the code stays accepted,
    // as its use is already on disk, and the operator is told.
    if (record != nullptr && write_) {
      // Matches by address, so exactly the one entry goes; record must not be followed after this.
      std::erase_if(guesses_.records, [&](const GuessRecord& r) { return &r == record; });
      if (platform::ReplacePrivateFile(kGuessStateName, kGuessStatePending,
                                       FormatGuessState(guesses_)) != 0)
        Tell("cannot clear the wrong codes of " + who + " in " + kGuessStateName);
    }
    CodeVerdict verdict;
    verdict.test = PasswordTest::kAccepted;
    verdict.detail = which + " accepted and spent";
    if (write_) Tell(verdict.detail);
    return verdict;
  }

  // From here on no code ahead of the counter matched. A shut pass and a running throttle return
  // before CountWrong, so words sent meanwhile do not lengthen the wait.
  if (attempt_.passShut)
    return Refuse(refusal::kShut, "a code of " + who + " came after a wrong password of this run");
  if (!looked)
    return Refuse(refusal::kThrottled, "a code of " + who + " came while its codes are throttled");
  // Keeps next - back from wrapping below zero: with 3 next it looks at counters 0 to 2, with 250
  // next at 150 to 249.
  const std::uint64_t back = std::min(next, kSpentLookBack);
  const bool replayed =
      user.bound ? FindBoundCode(*secret, next - back, back, code, attempt_.command, user.digits)
                       .has_value()
                 : FindCode(*secret, next - back, back, code, user.digits).has_value();
  // Replayed codes are counted like other wrong ones. If the count cannot be stored, that becomes
  // the reason given, ahead of the replay or the PIN.
  if (!CountWrong(now))
    return Refuse(refusal::kUnrecorded,
                  "cannot count a wrong code of " + who + " in " + kGuessStateName);
  if (replayed)
    return Refuse(refusal::kReplayed,
                  "a code of " + who + " that was already used or skipped (replayed?)");
  if (!pinRight) return Refuse(refusal::kPin, "a wrong PIN or code from " + who);
  return Refuse(refusal::kWrong, "a wrong code from " + who + " (not one of the next " +
                                     std::to_string(kAcceptWindow) + ")");
}

std::string FolderWarning() {
  const std::optional<platform::DirectoryFacts> folder = platform::InspectDirectory("");
  // Whoever can write to the folder can swap a file in it whatever the file's own mode, hence the
  // test on the folder too. A folder that cannot be inspected gives no warning.
  if (!folder || !(folder->permissions & 022)) return "";
  return "the station folder may be changed by others (mode " + Mode(folder->permissions) +
         "): they may replace KRV.OTP or KRV.OTW; make it the owner's with chmod go-w .";
}

}  // namespace

std::string Printable(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Line feeds and tabs become "?" as well, so a callsign cannot break the operator's line in
    // two; the length stays the same.
    out += byte < 32 || byte > 126 ? '?' : c;
  }
  return out;
}

// Callers deal with an absent file first; here it would come out as not a regular file. The text
// starts with a verb because Run puts the file name in front.
std::string FileRefusal(const platform::PrivateFileRead& read) {
  if (read.kind == platform::PrivateFileKind::kLink)
    return "is a symbolic link, not the file itself";
  if (read.err != 0) return std::string("cannot be read: ") + std::strerror(read.err);
  if (read.kind != platform::PrivateFileKind::kFile) return "is not a regular file";
  if (read.permissions & 077)
    return "can be read or changed by others (mode " + Mode(read.permissions) +
           "); make it the owner's alone with chmod 600 KRV.OTP";
  return "";
}

CodeVerdict TestStationPassword(const CodeAttempt& attempt) {
  return Judge(attempt, true).Run();
}

// Nothing is kept between calls, so a code judged here as accepted can still be used with
// TestStationPassword.
CodeVerdict JudgeStationPassword(const CodeAttempt& attempt) {
  return Judge(attempt, false).Run();
}

// "U A" with the single line "line" gives "U A\nline", without a line feed at the end. The code
// depends on this text, so sender and server must build it alike.
std::string BoundCommand(const std::string& commandLine, const std::vector<std::string>& lines) {
  std::string text = commandLine;
  for (const std::string& line : lines) text += "\n" + line;
  return text;
}

StationCodes ReadStationCodes() {
  StationCodes codes;
  const platform::PrivateFileRead read =
      platform::ReadPrivateFile(kStationOtpName, kMaxUsersFileBytes);
  if (read.kind == platform::PrivateFileKind::kMissing && read.err == 0) return codes;
  codes.present = true;
  codes.permissions = read.permissions;
  codes.owner = read.owner;
  codes.refusal = FileRefusal(read);
  if (read.kind == platform::PrivateFileKind::kFile && read.owner != platform::EffectiveUserId())
    codes.warnings.push_back("KRV.OTP belongs to user id " + std::to_string(read.owner) +
                             ", not to the user running this (" +
                             std::to_string(platform::EffectiveUserId()) +
                             "): the server, run as the station's user, must own it");
  if (const std::string folder = FolderWarning(); !folder.empty()) codes.warnings.push_back(folder);
  // Ends here only when there is no content to show. A file refused for its mode is still parsed,
  // so the status can list its lines beside the refusal.
  if (read.err != 0 || read.kind != platform::PrivateFileKind::kFile) return codes;

  const platform::PrivateFileRead stateRead =
      platform::ReadPrivateFile(kGuessStateName, kMaxGuessStateBytes);
  if (const std::string why = GuessStateRefusal(stateRead); !why.empty())
    codes.warnings.push_back(why + ": every U and ! is refused");
  GuessState guesses = ParseGuessState(stateRead.bytes);

  UsersFile file = ParseUsersFile(read.bytes);
  codes.issuer = RecordedIssuer(file);
  for (const UsersFileLine& line : file.lines) {
    if (!line.isUser) continue;
    // Filled by position: callsign, nextCounter, lastTime, fault. Reordering the first members of
    // StationUser would break this.
    StationUser user{line.hotp.user, NextCounter(line.hotp), line.hotp.lastTime, line.fault};
    user.digits = line.hotp.digits;
    user.bound = line.hotp.bound;
    user.pin = !HasNoPin(line.hotp);
    const std::optional<std::string> secret = SecretFromHex(line.hotp.secretHex);
    if (user.fault.empty() && !secret) user.fault = "has a secret that is not hex";
    if (secret) user.secretBytes = secret->size();
    const std::string call = Printable(user.callsign);
    // FindUser returns the first line of a callsign, so another address means this one comes
    // later. A first line with a fault still hides a good one below it.
    user.duplicate = FindUser(file, user.callsign) != &line;
    if (user.duplicate) {
      codes.warnings.push_back("two lines of " + call +
                               ": only the first is used; remove the other from KRV.OTP");
    } else if (user.fault.empty() && user.secretBytes < kMinSecretBytes) {
      codes.warnings.push_back(
          "the secret of " + call + " is " + std::to_string(user.secretBytes * 8) +
          " bits, under 128: make a new one with krv-otp init --replace " + call);
    }
    if (const GuessRecord* record = FindGuessRecord(guesses, user.callsign)) {
      user.wrong = record->wrong;
      user.nextLook = NextLook(*record);
    }
    codes.users.push_back(user);
  }
  return codes;
}

bool AnyUsable(const StationCodes& codes) {
  // Short secrets and throttled callsigns still count as usable; faults and later duplicates do
  // not.
  if (!codes.present || !codes.refusal.empty()) return false;
  for (const StationUser& user : codes.users)
    if (user.fault.empty() && !user.duplicate) return true;
  return false;
}

}  // namespace krv::otp
