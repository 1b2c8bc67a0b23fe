// krv-otp: the operator's tool for the one-time passwords of U and "!" in
// the station's KRV.OTP (the current directory).
//
//   krv-otp init [--replace] [--digits 6|8] [--bound] [--issuer NAME] [--png FILE] CALLSIGN
//   krv-otp list CALLSIGN N
//   krv-otp status
//   krv-otp resync CALLSIGN CODE CODE
//   krv-otp remove CALLSIGN
//   krv-otp verify CALLSIGN CODE [COMMAND [FILE]]
//   krv-otp sign CALLSIGN COMMAND [FILE]
//
// Exit codes: 0 done, 1 refused or failed (the cause on standard error),
// 2 a wrong command line.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "otp/guess_state.h"
#include "otp/hotp.h"
#include "otp/ocra.h"
#include "otp/qr.h"
#include "otp/station_codes.h"
#include "otp/users_file.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_info.h"
#include "platform/lock_file.h"
#include "platform/paths.h"
#include "platform/private_file.h"
#include "platform/program_start.h"
#include "platform/random.h"
#include "platform/run_end.h"
#include "platform/terminal.h"
#include "platform/text_reader.h"
#include "platform/unique_fd.h"
#include "support/fixed_names.h"
#include "support/info_request.h"
#include "support/station_lock.h"
#include "support/station_owner.h"

namespace krv {

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr std::uint64_t kMaxListed = 1000;
// A phone whose button was pressed many times is found this far ahead;
// two codes in a row leave about one chance in 10^8 of a wrong match here.
constexpr std::uint64_t kResyncWindow = 10000;
constexpr int kPngModulePixels = 8;
// The QR code and the one line after it fit a terminal of 24 lines.
constexpr int kTerminalLines = 24;
constexpr std::size_t kMaxCommandLine = 255;

// Ends with a line end on purpose: the help text goes on right after it, and WrongUsage cuts that
// one character off.
constexpr const char* kUsage =
    "Usage: krv-otp init [--replace] [--digits 6|8] [--bound] [--issuer NAME] [--png FILE]\n"
    "                    CALLSIGN\n"
    "       krv-otp list CALLSIGN N\n"
    "       krv-otp status\n"
    "       krv-otp resync CALLSIGN CODE CODE\n"
    "       krv-otp remove CALLSIGN\n"
    "       krv-otp verify CALLSIGN CODE [COMMAND [FILE]]\n"
    "       krv-otp sign CALLSIGN COMMAND [FILE]\n"
    "       krv-otp --help | --version\n";

// Never returns, and callers rely on it: they go on to use a pointer or an optional right after a
// test that ends here.
[[noreturn]] void Failed(const std::string& text) {
  platform::ErrorLine("krv-otp: " + text);
  platform::EndRun(kExitFailed);
}

// For faults in the command line itself, with exit code 2; like Failed it never returns, so the
// argument readers below need no error value.
[[noreturn]] void WrongUsage(const std::string& text) {
  platform::ErrorLine("krv-otp: " + text);
  platform::ErrorLine(std::string(kUsage).substr(0, std::string(kUsage).size() - 1));
  platform::EndRun(kExitUsage);
}

void Warn(const std::string& text) {
  platform::ErrorLine("krv-otp: warning: " + text);
}

// Results go through here and causes, warnings and hints through ErrorLine, so that a command's
// output can be redirected without them.
void Out(const std::string& text) {
  platform::ConsoleWrite(text);
}

// A callsign as the From line of a message gives it, with an SSID or a
// portable suffix; upper case, as the BBS writes it.
std::string CallsignArgument(const std::string& word) {
  // "ja1sop-7" becomes "JA1SOP-7". Any other character, an empty word or more than 20 characters
  // ends the run, so the commands always get a callsign of 1 to 20 characters in upper case.
  std::string call;
  for (const char c : word) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '/';
    if (!ok) WrongUsage("not a callsign: " + otp::Printable(word));
    call += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (call.empty() || call.size() > 20) WrongUsage("not a callsign: " + otp::Printable(word));
  return call;
}

std::uint64_t NumberArgument(const std::string& word, const std::string& what) {
  // At most nine digits, so the greatest number is 999999999 and std::stoull can neither overflow
  // nor throw. A sign or a blank is refused as well.
  if (word.empty() || word.size() > 9 || word.find_first_not_of("0123456789") != std::string::npos)
    WrongUsage(what + " is not a number: " + otp::Printable(word));
  return std::stoull(word);
}

// The station lock, as the server holds it for its whole run: a change of
// KRV.OTP waits for a run to end and never races its counter update.
void TakeStationLock(platform::UniqueFd& lock) {
  // The lock is put into the caller's UniqueFd. Init, Resync, Remove and Sign each declare it
  // before Load and keep it in scope past Store, so that reading, changing and writing form one
  // step. List, which only reads, does not take it.
  const StationLockWait untilFree = StationLockWait::UntilFree(
      [] { platform::ErrorLine("krv-otp: waiting for the KRV-Server run to end..."); });
  if (const int err = HoldStationLock(kStationLockName, untilFree, lock); err != 0)
    Failed(std::string("cannot lock the station (KRV.LCK): ") + std::strerror(err));
}

// With present false the file is empty: Init goes on and makes the first line, while FindSecret
// and Remove end the run.
struct LoadedFile {
  bool present = false;
  otp::UsersFile file;
};

// KRV.OTP as it is; a file the server would refuse is named, and only one
// that cannot be used at all stops the command.
LoadedFile Load(bool willRewrite) {
  const platform::PrivateFileRead read =
      platform::ReadPrivateFile(otp::kStationOtpName, otp::kMaxUsersFileBytes);
  LoadedFile loaded;
  // Only a file that is plainly missing counts as absent; a missing kind together with an error
  // goes on to Failed below.
  if (read.kind == platform::PrivateFileKind::kMissing && read.err == 0) return loaded;
  const std::string why = otp::FileRefusal(read);
  // A read error or something other than a plain file leaves no bytes worth parsing, so the run
  // ends. Any other refusal is only a warning, and the lines are still read.
  if (read.err != 0 || read.kind != platform::PrivateFileKind::kFile) Failed("KRV.OTP " + why);
  if (!why.empty()) {
    Warn("KRV.OTP " + why);
    // willRewrite adds this advice and nothing else: Load itself never writes, the later Store
    // does.
    if (willRewrite)
      platform::ErrorLine(
          "krv-otp: it is written back for the owner alone now, but its secrets may have been "
          "read: consider new ones (init --replace)");
  }
  loaded.present = true;
  loaded.file = otp::ParseUsersFile(read.bytes);
  return loaded;
}

// Writes the whole file from memory, so anything another process changed since Load would be lost;
// that is why the callers hold the station lock from before Load. Init, Resync and Sign mark the
// line they edit as changed before they call this.
void Store(const otp::UsersFile& file) {
  if (const int err = platform::ReplacePrivateFile(otp::kStationOtpName, otp::kStationOtpPending,
                                                   otp::FormatUsersFile(file)))
    Failed(std::string("cannot write KRV.OTP: ") + std::strerror(err));
}

// The user's line and secret, or the end of the command.
struct UserSecret {
  // Points into the lines of the LoadedFile given to FindSecret, so an edit made through it
  // reaches Store. Adding or erasing lines may leave it dangling.
  otp::UsersFileLine* line = nullptr;
  std::string secret;
};
// Tests from the file down to the secret and ends the run at the first that fails, so a caller
// gets a line that is never null, has no fault and has a secret that decoded. The fault text is
// written to follow "the line of CALLSIGN".
UserSecret FindSecret(LoadedFile& loaded, const std::string& callsign) {
  if (!loaded.present) Failed("there is no KRV.OTP here; make one with: krv-otp init " + callsign);
  UserSecret found;
  found.line = otp::FindUser(loaded.file, callsign);
  if (found.line == nullptr) Failed(callsign + " has no line in KRV.OTP");
  if (!found.line->fault.empty()) Failed("the line of " + callsign + " " + found.line->fault);
  const std::optional<std::string> secret = otp::SecretFromHex(found.line->hotp.secretHex);
  if (!secret) Failed("the line of " + callsign + " has a secret that is not hex");
  found.secret = *secret;
  return found;
}

// The image holds the secret: it is made for its owner alone, never over a
// file that exists (which may be the station's own) and never in the
// station folder, where a file area or the server could hand it out.
void CheckPngPlace(const std::string& name) {
  // A name that ends in a separator, such as "img/", has a folder but no file part.
  if (platform::SplitName(name, platform::Separators::kHost).rest.empty())
    WrongUsage("--png needs a file name");
  if (platform::Inspect(name).kind != platform::EntryKind::kMissing)
    Failed(name + " exists: --png makes a new file and never replaces one");
  // The empty name stands for the current directory, which is the station folder for every command
  // of this tool.
  const std::optional<platform::DirectoryFacts> station = platform::InspectDirectory("");
  std::string folder = platform::DirectoryOf(name);
  // The walk below starts from this folder and compares what it finds there, so a folder that
  // cannot be looked at is refused first.
  if (!platform::InspectDirectory(folder)) Failed("cannot write " + name + ": no such folder");
  // The folder and each one above it, up to the root (its own parent).
  for (int depth = 0; depth < 256; ++depth) {
    const std::optional<platform::DirectoryFacts> here = platform::InspectDirectory(folder);
    if (!here || !station) break;
    // Device and inode are compared rather than the path's text, so another spelling of the path
    // or a symbolic link to the station folder is recognised too.
    if (here->device == station->device && here->inode == station->inode)
      Failed("--png " + name +
             " would put the secret into the station folder or one below it; give a file "
             "elsewhere, such as --png ~/qr.png");
    // Going up by "/.." needs no absolute path. For --png img/qr.png the walk looks at "img", then
    // at "img/..", which is the current directory, and refuses the name.
    const std::string up = (folder.empty() ? "." : folder) + "/..";
    const std::optional<platform::DirectoryFacts> parent = platform::InspectDirectory(up);
    // The root is its own parent, so equal device and inode here mean that the top is reached
    // without meeting the station folder. The depth limit ends the loop in any other case.
    if (!parent || (parent->device == here->device && parent->inode == here->inode)) break;
    folder = up;
  }
}

void WritePng(const std::string& name, const std::string& png) {
  if (const int err = platform::CreatePrivateFile(name, png))
    Failed("cannot write " + name + ": " + std::strerror(err));
}

// Percent-encoding of a label or issuer in the otpauth:// URI.
std::string UriText(const std::string& text) {
  // Letters, digits and - . _ ~ stay, every other byte becomes % and two hex digits: "JA1SOP/P"
  // gives "JA1SOP%2FP". A character of several bytes is encoded byte by byte.
  std::string out;
  for (const char c : text) {
    // Where char is signed, a byte from 0x80 up would be negative and print as eight hex digits;
    // the cast keeps it to two.
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out += c;
    } else {
      // Exactly the percent sign, two hex digits and the closing NUL.
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", byte);
      out += escape;
    }
  }
  return out;
}

// The Key URI of the phone apps; SHA1 is their default and is left out, as
// are six digits, so that the QR code stays small enough for a terminal.
std::string Uri(const std::string& issuer, const std::string& callsign, const std::string& secret,
                std::uint64_t counter, unsigned digits) {
  // The issuer stands twice, before the callsign in the label and as a parameter, both times
  // encoded from the same text so that the two agree. With eight digits "&digits=8" is added.
  return "otpauth://hotp/" + UriText(issuer) + ":" + UriText(callsign) +
         "?secret=" + otp::Base32Of(secret) + "&issuer=" + UriText(issuer) +
         (digits == otp::kCodeDigits ? "" : "&digits=" + std::to_string(digits)) +
         "&counter=" + std::to_string(counter);
}

// The name of the station in the phone apps: the one given, else the one
// recorded, else the machine's.
std::string IssuerFor(const otp::UsersFile& file, const std::string& given) {
  // The given name wins over the recorded one, so Init may call this before SetIssuer records the
  // new name.
  if (!given.empty()) return given;
  if (const std::string recorded = otp::RecordedIssuer(file); !recorded.empty()) return recorded;
  std::string host = platform::HostName();
  if (host.empty()) host = "KRV-Server";
  // The host name is only used for this run and not recorded: Init calls SetIssuer for a name from
  // --issuer alone, so without one the warning comes again at the next init.
  Warn("the phone app names this station " + host +
       " (the host name); give it the station's callsign with --issuer CALLSIGN");
  return host;
}

// The options, which may stand anywhere on the command line.
struct Options {
  bool replace = false;
  bool bound = false;
  unsigned digits = otp::kCodeDigits;
  std::string png;
  std::string issuer;
  // Main tests this one flag to refuse options with any command but init, so a new option has to
  // set it too.
  bool given = false;  // any of them
};

// The QR code on the terminal, when it fits 24 lines.
void ShowQr(const std::string& uri) {
  // The medium level is tried first for its better error correction. The low level packs the same
  // text into fewer modules, which can bring a code that is too tall down to the 23 lines left.
  std::optional<otp::QrCode> qr = otp::EncodeQr(uri, otp::QrLevel::kMedium);
  if (qr && otp::TerminalLines(*qr) > kTerminalLines - 1)
    qr = otp::EncodeQr(uri, otp::QrLevel::kLow);
  // Tested again because the second try may fail or still be too tall. The user loses nothing, as
  // Init has printed the key and the URI before.
  if (!qr || otp::TerminalLines(*qr) > kTerminalLines - 1) {
    Out("The QR code is too large for a terminal of 24 lines: make it an image with\n"
        "--png FILE (outside the station folder), or type in the key.\n");
    return;
  }
  Out(otp::QrForTerminal(*qr, platform::StandardOutputIsTerminal()));
}

// All that can be refused from the command line is tested before the lock is taken, and the new
// secret is printed only after Store has succeeded, so nobody scans a secret that KRV.OTP does not
// hold.
int Init(const std::vector<std::string>& words, const Options& options) {
  if (words.size() != 1) WrongUsage("init takes one callsign");
  const std::string callsign = CallsignArgument(words[0]);
  // Only a warning: the file is still made here.
  if (platform::Inspect(kConfigName).kind == platform::EntryKind::kMissing)
    Warn(std::string("no ") + kConfigName +
         " here; the server reads KRV.OTP from its station directory only");
  if (!options.png.empty()) CheckPngPlace(options.png);

  platform::UniqueFd lock;
  TakeStationLock(lock);
  LoadedFile loaded = Load(true);
  otp::UsersFileLine* line = otp::FindUser(loaded.file, callsign);
  // Without --replace an existing line is left alone, a faulty one too. With it a faulty line can
  // be repaired, since Init does not go through FindSecret, which would stop at the fault.
  if (line != nullptr && !options.replace)
    Failed(callsign + " has a line in KRV.OTP already; krv-otp init --replace " + callsign +
           " makes a new secret, and the old one's codes stop working");
  const std::string issuer = IssuerFor(loaded.file, options.issuer);
  if (!options.issuer.empty()) otp::SetIssuer(loaded.file, options.issuer);
  line = otp::FindUser(loaded.file, callsign);  // SetIssuer may have moved the lines

  std::string secret;
  if (const int err = platform::ReadRandomBytes(otp::kSecretBytes, secret))
    Failed(std::string("cannot read the system's random source: ") + std::strerror(err));
  // A fresh record with these five fields set. It replaces the old one whole, so no counter, last
  // code or PIN of an earlier secret is carried over to the new one.
  otp::HotpUser user;
  user.type = otp::TypeFor(options.digits, options.bound);
  user.user = callsign;
  user.secretHex = otp::HexOf(secret);
  user.digits = options.digits;
  user.bound = options.bound;
  if (line == nullptr) {
    loaded.file.lines.push_back({});
    // Taken after push_back, which may move the lines in memory and leave earlier pointers
    // dangling.
    line = &loaded.file.lines.back();
    line->isUser = true;
  }
  line->hotp = user;
  // The old line's fault belonged to the text that was just replaced; left in place it would make
  // FindSecret refuse the new secret.
  line->fault.clear();
  line->changed = true;

  const std::string uri = Uri(issuer, callsign, secret, 0, options.digits);
  // The image is written before Store: if it cannot be made, the run ends with KRV.OTP untouched
  // and the old secret still in force.
  if (!options.png.empty() && !options.bound) {
    const std::optional<otp::QrCode> qr = otp::EncodeQr(uri);
    if (!qr) Failed("cannot make the QR code");
    const std::string image = otp::QrAsPng(*qr, kPngModulePixels);
    if (image.empty()) Failed("cannot make the PNG image");
    WritePng(options.png, image);
  }
  Store(loaded.file);

  const std::string digits = std::to_string(options.digits);
  Out("KRV.OTP: a new secret for " + callsign + " at " + issuer +
      "; its first code is counter 0.\n");
  // Bound codes depend on the text of a command, which a counter-based phone app does not take in.
  // This branch therefore shows the key alone and returns before the URI and the QR code.
  if (options.bound) {
    Out("Its codes are bound to their command: make each on your own computer with\n"
        "  krv-otp sign " +
        callsign +
        " 'COMMAND'\n"
        "in a folder holding a copy of this KRV.OTP's line of " +
        callsign +
        " (readable by you\n"
        "alone; copy it by hand or by ssh, never over the air). Plain codes are refused.\n");
    Out("key: " + otp::Base32Of(secret) + "\n");
    return 0;
  }
  Out("key: " + otp::Base32Of(secret) + "\n" + uri + "\n");
  if (!options.png.empty())
    Out("The QR code is also in " + options.png +
        " (readable by you alone): print it, then delete it.\n");
  Out("This shows the secret: clear the screen once the phone has it. For a paper\n"
      "list instead: krv-otp list " +
      callsign + " 20\n");
  Out("Scan this QR code with an authenticator app that makes counter-based (HOTP)\n"
      "codes, or enter the key by hand (type: counter-based, " +
      digits + " digits, SHA1):\n");
  // Printed last, so that the code is still in view on a terminal of 24 lines when the command
  // ends.
  ShowQr(uri);
  return 0;
}

// Prints codes without spending them: the counter in KRV.OTP stays where it is, so a second list
// before any code is used starts with the same codes.
int List(const std::vector<std::string>& words) {
  if (words.size() != 2) WrongUsage("list takes a callsign and a number");
  const std::string callsign = CallsignArgument(words[0]);
  const std::uint64_t count = NumberArgument(words[1], "the number of codes");
  if (count < 1 || count > kMaxListed)
    WrongUsage("list makes 1 to " + std::to_string(kMaxListed) + " codes");
  LoadedFile loaded = Load(false);
  const UserSecret found = FindSecret(loaded, callsign);
  const otp::HotpUser& user = found.line->hotp;
  // A bound code needs its command, which is not known when a list is printed.
  if (user.bound)
    Failed(callsign + " takes codes bound to their command: make each with krv-otp sign " +
           callsign + " 'COMMAND'");
  const std::uint64_t next = otp::NextCounter(user);
  std::string station = otp::RecordedIssuer(loaded.file);
  if (station.empty()) station = platform::HostName();
  station = station.empty() ? "" : " at " + station;
  Out("One-time passwords of " + callsign + " for U and !" + station +
      " (KRV-Server), from counter " + std::to_string(next) +
      ".\nUse them in order and cross each off; each works once.\n");
  if (!otp::HasNoPin(user))
    Out("Put your PIN in front of each code, with no blank between them.\n");
  // With next 5 and a count of 20 this prints the codes of counters 5 to 24.
  for (std::uint64_t c = next; c < next + count; ++c) {
    std::string number = std::to_string(c);
    // Numbers are set flush right in eight places, so counter 12 gets six blanks in front; a
    // longer number is printed whole.
    if (number.size() < 8) number.insert(0, 8 - number.size(), ' ');
    Out(number + "  " + otp::CodeAt(found.secret, c, user.digits) + "\n");
  }
  return 0;
}

// «3 h 20 min».
std::string DurationText(std::int64_t seconds) {
  // Rounded up to whole minutes, so the wait is never given too short: 1 s is "1 min", 3541 s is
  // "1 h 0 min" and 12000 s is 200 minutes, "3 h 20 min".
  const std::int64_t minutes = (seconds + 59) / 60;
  if (minutes < 60) return std::to_string(minutes) + " min";
  return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

// «1 in 270 (0.37 %)».
std::string ChanceText(double chance) {
  // A chance of 0.0037 gives 1 / 0.0037, about 270, and 0.37 percent. The chance has to be above
  // 0, as it is divided by.
  char text[64];
  std::snprintf(text, sizeof text, "1 in %.0f (%.2g %%)", 1 / chance, chance * 100);
  return text;
}

int Status(const std::vector<std::string>& words) {
  if (!words.empty()) WrongUsage("status takes no arguments");
  const otp::StationCodes codes = otp::ReadStationCodes();
  // A station without KRV.OTP is a working state and not a failure, hence exit code 0.
  if (!codes.present) {
    Out("KRV.OTP: none; U and ! take the password of KRV.SV.\n");
    return 0;
  }
  if (!codes.refusal.empty()) {
    Out("KRV.OTP " + codes.refusal + ": the server refuses every U and !.\n");
  } else {
    Out("KRV.OTP: one-time passwords on; U and ! take a code, never KRV.SV's password.\n");
  }
  // Read once, so that the waits of all callsigns are counted from the same moment.
  const std::int64_t now = platform::SecondsNow();
  bool digitsInUse[2] = {false, false};
  for (const otp::StationUser& user : codes.users) {
    std::string line = otp::Printable(user.callsign);
    if (line.size() < 10) line.append(10 - line.size(), ' ');
    // A fault is reported before a duplicate, and either one hides the counter. Only a line with
    // neither marks its code length as in use for the figures at the end.
    if (!user.fault.empty()) {
      line += " unusable: the line " + user.fault;
    } else if (user.duplicate) {
      line += " unused: a second line of this callsign";
    } else {
      line += " next code: counter " + std::to_string(user.nextCounter) +
              (user.lastTime.empty() ? ", none used yet" : ", last used " + user.lastTime);
      line += "; " + std::to_string(user.digits) + " digits" + (user.bound ? ", bound" : "") +
              (user.pin ? ", with a PIN" : "");
      // The wrong codes are shown as long as there are any, the wait only while it still lies
      // ahead; the test also keeps a negative time away from DurationText.
      if (user.wrong > 0)
        line += "; " + std::to_string(user.wrong) + " wrong in a row" +
                (user.nextLook > now
                     ? ", its codes looked at again in " + DurationText(user.nextLook - now)
                     : "");
      digitsInUse[user.digits == otp::kLongCodeDigits ? 1 : 0] = true;
    }
    Out(line + "\n");
  }
  for (const std::string& warning : codes.warnings) Out("warning: " + warning + "\n");
  const bool usable = otp::AnyUsable(codes);
  if (!usable) Out("No callsign can authenticate: every U and ! is refused.\n");
  // Index 0 stands for six digits and 1 for eight. Each length in use gets its own figure, since
  // the same 371 looks a year are about 100 times less likely to hit with eight digits.
  for (int i = 0; i < 2; ++i) {
    if (!digitsInUse[i]) continue;
    const unsigned digits = i == 0 ? otp::kCodeDigits : otp::kLongCodeDigits;
    const otp::YearlyChance year = otp::GuesserYearlyChance(digits, otp::kAcceptWindow);
    Out("A guesser who sends a code every 5-minute round has " + std::to_string(year.looks) +
        " codes looked at a year: with " + std::to_string(digits) + " digits a chance of " +
        ChanceText(year.chance) + " a year.\n");
  }
  // Exit code 1 when no callsign can authenticate, so a script can notice it without reading the
  // text.
  return usable ? 0 : kExitFailed;
}

// Looks for the first code from the next counter on and accepts it only if the code right after it
// is the second one given. Nothing is written until such a pair is found.
int Resync(const std::vector<std::string>& words) {
  if (words.size() != 3) WrongUsage("resync takes a callsign and two codes in a row");
  const std::string callsign = CallsignArgument(words[0]);
  platform::UniqueFd lock;
  TakeStationLock(lock);
  LoadedFile loaded = Load(true);
  const UserSecret found = FindSecret(loaded, callsign);
  otp::HotpUser& user = found.line->hotp;
  std::string codes[2];
  for (std::size_t i = 1; i < 3; ++i) {
    codes[i - 1] = otp::UngroupedCode(words[i]);
    // Comes after FindSecret because the length to expect, six or eight, is kept in the callsign's
    // line.
    if (!otp::LooksLikeCode(codes[i - 1], user.digits))
      WrongUsage("a code is " + std::to_string(user.digits) +
                 " digits: " + otp::Printable(words[i]));
  }
  if (user.bound) Failed(callsign + " takes bound codes: resync works on plain codes only");
  // Only forward: a counter set back would make spent codes good again.
  const std::uint64_t next = otp::NextCounter(user);
  std::uint64_t from = next;
  const std::uint64_t end = next + kResyncWindow;
  // With six digits, 10000 counters hold a given code by chance about once in a hundred searches.
  // A match whose successor is not the second code is therefore passed over, and the search goes
  // on one counter later with the rest of the window.
  while (from < end) {
    const std::optional<std::uint64_t> first =
        otp::FindCode(found.secret, from, end - from, codes[0], user.digits);
    if (!first) break;
    if (otp::CodeAt(found.secret, *first + 1, user.digits) == codes[1]) {
      user.hasCounter = true;
      // The second code is recorded as the last one used, so both typed codes are spent: for a
      // pair at counters 120 and 121 the file gets 121, and the next code accepted is 122.
      user.counter = *first + 1;
      user.lastCode = codes[1];
      user.lastTime = otp::LastUseTimeNow();
      found.line->changed = true;
      Store(loaded.file);
      Out(callsign + ": the two codes are counters " + std::to_string(*first) + " and " +
          std::to_string(*first + 1) + "; the next code accepted is counter " +
          std::to_string(*first + 2) + ".\n");
      return 0;
    }
    from = *first + 1;
  }
  Failed("the two codes are not two codes in a row among the " + std::to_string(kResyncWindow) +
         " from counter " + std::to_string(next) + " on; nothing changed");
}

int Remove(const std::vector<std::string>& words) {
  if (words.size() != 1) WrongUsage("remove takes one callsign");
  const std::string callsign = CallsignArgument(words[0]);
  platform::UniqueFd lock;
  TakeStationLock(lock);
  LoadedFile loaded = Load(true);
  if (!loaded.present) Failed("there is no KRV.OTP here");
  std::size_t removed = 0;
  // Takes out every line of the callsign, duplicates and faulty ones included, so that no second
  // line comes into use once the first is gone. The line is looked up anew each turn, as erasing
  // moves the others in memory.
  while (otp::UsersFileLine* line = otp::FindUser(loaded.file, callsign)) {
    // Compared by address, so that each turn removes exactly the line found and the count is right
    // for the message.
    std::erase_if(loaded.file.lines, [&](const otp::UsersFileLine& l) { return &l == line; });
    ++removed;
  }
  if (removed == 0) Failed(callsign + " has no line in KRV.OTP; nothing changed");
  Store(loaded.file);
  Out("KRV.OTP: " + std::string(removed == 1 ? "the line" : "the lines") + " of " + callsign +
      " removed; its codes no longer work.\n");
  return 0;
}

// The lines of FILE as the server reads an upload's lines; none without one.
std::vector<std::string> FileLines(const std::vector<std::string>& words, std::size_t index) {
  std::vector<std::string> lines;
  // Verify passes index 3 and Sign index 2; a command line too short to name a file gives no
  // lines.
  if (words.size() <= index) return lines;
  platform::TextReader reader;
  if (const int err = reader.Open(words[index]))
    Failed("cannot read " + otp::Printable(words[index]) + ": " + std::strerror(err));
  // Every line the text holds, the last one also without a line end; each
  // read that used up no byte is the end.
  while (!reader.AtEnd()) {
    const std::uint64_t before = reader.Offset();
    std::string line = reader.ReadLine();
    if (reader.Offset() == before) break;
    // The message ends at the first /EX, so the lines after one inside the file would be covered
    // by the code here and yet not belong to the upload.
    if (line == "/EX")
      Failed(otp::Printable(words[index]) + " holds a line /EX, which ends the message");
    lines.push_back(std::move(line));
  }
  reader.Close();
  return lines;
}

// COMMAND as a bound code covers it: "U NAME" or "! COMMAND", one blank.
std::string CommandArgument(const std::string& text) {
  // Blanks at the ends and runs of blanks are dropped and a small u is raised: " u  NAME " becomes
  // "U NAME". Sign uses the result both for the code and for the line it prints, so the two cannot
  // differ.
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) parts.push_back(text.substr(start, i - start));
  }
  // Exactly two parts: a blank inside the command would make a third, which is why blanks are
  // written as _.
  if (parts.size() != 2 || (parts[0] != "U" && parts[0] != "u" && parts[0] != "!"))
    WrongUsage("a command is 'U NAME' or '! COMMAND' (blanks in a command written as _)");
  if (text.find_first_of("-:") != std::string::npos)
    WrongUsage(
        "the server passes over every line with \"-\" or \":\"; the command cannot hold them");
  return (parts[0] == "!" ? "!" : "U") + std::string(" ") + parts[1];
}

// Asks JudgeStationPassword for its verdict and only reports it. It neither takes the station lock
// nor calls Store.
int Verify(const std::vector<std::string>& words) {
  if (words.size() < 2 || words.size() > 4)
    WrongUsage("verify takes a callsign, a code, and for a bound code its command and file");
  const std::string callsign = CallsignArgument(words[0]);
  // For a plain code the command stays empty. A file can only be given after a command, since it
  // is the fourth word.
  const std::string command = words.size() > 2 ? CommandArgument(words[2]) : "";
  const otp::CodeVerdict verdict = otp::JudgeStationPassword(
      {callsign, words[1], otp::BoundCommand(command, FileLines(words, 3)), false});
  if (verdict.test == otp::PasswordTest::kNotInUse) Failed("there is no KRV.OTP here");
  if (verdict.test == otp::PasswordTest::kAccepted) {
    Out(callsign + ": the server would accept this code now; nothing was spent.\n");
    return 0;
  }
  Out(callsign + ": the server would refuse it (" + verdict.reason + "): " + verdict.detail +
      ".\n");
  // Returned rather than sent through Failed, as a refusal is the answer asked for and goes to
  // standard output; the exit code is still 1.
  return kExitFailed;
}

// Makes the code from the next counter, the command and the file's lines, moves the counter of
// this copy on, and only then prints the line to send.
int Sign(const std::vector<std::string>& words) {
  if (words.size() < 2 || words.size() > 3)
    WrongUsage("sign takes a callsign, a command and, for U, the file of its lines");
  const std::string callsign = CallsignArgument(words[0]);
  const std::string command = CommandArgument(words[1]);
  if (command[0] == '!' && words.size() > 2) WrongUsage("a file goes with U only");
  const std::vector<std::string> lines = FileLines(words, 2);
  // sign moves the counter of the copy it runs on: at the station that
  // would spend the very code it prints.
  if (platform::Inspect(kConfigName).kind != platform::EntryKind::kMissing)
    Failed(std::string("this is a station (") + kConfigName +
           " is here): run sign on your own computer, on a copy of the callsign's line");
  platform::UniqueFd lock;
  // Two sign runs at once in one folder would otherwise read the same counter and print two lines
  // of which only one could be used.
  TakeStationLock(lock);
  LoadedFile loaded = Load(true);
  const UserSecret found = FindSecret(loaded, callsign);
  otp::HotpUser& user = found.line->hotp;
  if (!user.bound)
    Failed(callsign + " takes plain codes: sign makes bound ones (krv-otp init --bound " +
           callsign + ")");
  // The suite is read from the type text of the line, which Init set from the digits and from
  // --bound.
  const std::optional<otp::OcraSuite> suite = otp::ParseOcraSuite(user.type);
  if (!suite) Failed("the line of " + callsign + " names no suite");
  const std::uint64_t counter = otp::NextCounter(user);
  otp::OcraInput input;
  input.counter = counter;
  // The question is made from the command and all lines of the file together, so a change to
  // either afterwards gives a different code.
  input.question = otp::BoundQuestion(otp::BoundCommand(command, lines));
  const std::optional<std::string> code = otp::OcraCode(*suite, found.secret, input);
  if (!code) Failed("cannot make the code");
  // The PIN, if there is one, stands right before the code with no blank between them, so the two
  // go as one word.
  std::string line = command + " " + (otp::HasNoPin(user) ? "" : user.pin) + *code;
  // Tested before the counter moves, so that a line too long to send does not use up a code.
  if (line.size() > kMaxCommandLine) Failed("the line would be longer than 255 bytes");
  // This copy's counter moves on too, so that the next command gets the
  // next code.
  user.hasCounter = true;
  // The counter just used is stored, not the one after it: having signed with 7 the file holds 7,
  // and the next run uses 8.
  user.counter = counter;
  user.lastCode = *code;
  user.lastTime = otp::LastUseTimeNow();
  found.line->changed = true;
  // Stored before the line is printed: if writing fails, the run ends and no code goes out whose
  // counter the next sign would use again.
  Store(loaded.file);
  Out(line + "\n");
  // Goes to standard error, so that standard output holds the line to send and nothing else.
  platform::ErrorLine("krv-otp: counter " + std::to_string(counter) +
                      (command[0] == 'U'
                           ? "; send the line, then the file's " + std::to_string(lines.size()) +
                                 " lines as they are, then /EX"
                           : "; send the line as it is") +
                      ", and wait for its invoice before the next");
  return 0;
}

// Main calls this before it looks at options, the station's owner or any file, so help can be had
// in any folder.
void AnswerHelpOrVersion(const std::vector<std::string>& args) {
  AnswerInfoRequest(
      args, "krv-otp",
      std::string(kUsage) +
          "One-time passwords for the remote commands U and ! of the station in the\n"
          "current directory, kept in KRV.OTP (mode 0600).\n"
          "  init CALLSIGN    make a new secret for CALLSIGN and show it as a QR code and\n"
          "                   an otpauth:// URI for a phone app; --png FILE also writes\n"
          "                   the QR code as a new image outside the station folder;\n"
          "                   --replace replaces an existing line; --digits 8 makes\n"
          "                   guessing 100 times harder; --bound binds each code to its\n"
          "                   command (see sign); --issuer NAME names the station in\n"
          "                   the app (default: the name given before, else the host)\n"
          "  list CALLSIGN N  print the next N codes, for a paper list\n"
          "  status           show each callsign's counter and wrong codes (never a\n"
          "                   secret) and a guesser's chance a year\n"
          "  resync CALLSIGN CODE CODE\n"
          "                   find two codes in a row and continue after them\n"
          "  remove CALLSIGN  remove the callsign's line: its codes stop working\n"
          "  verify CALLSIGN CODE [COMMAND [FILE]]\n"
          "                   say whether the server would accept the code now,\n"
          "                   spending nothing (exit 0 yes, 1 no)\n"
          "  sign CALLSIGN COMMAND [FILE]\n"
          "                   print the line to send with a code bound to COMMAND\n"
          "                   ('! ls_files' or 'U NAME' with the lines of FILE)\n"
          "Exit codes: 0 done, 1 refused or failed, 2 a wrong command line.\n"
          "The manual: man krv-otp.\n");
}

}  // namespace

int Main(int argc, char** argv) {
  platform::StartProgram();
  const std::vector<std::string> args(argv + 1, argv + argc);
  AnswerHelpOrVersion(args);
  // Comes before any command opens, locks or writes a station file, so all that work is done as
  // the user this call leaves the process with.
  RunAsStationOwner("krv-otp", ".", argv[0], args);
  // No handler of our own: this only makes a break key end the run with
  // 255 at the next platform call, also inside the wait for the lock.
  (void)platform::InstallExitHandler(nullptr);
  Options options;
  std::vector<std::string> words;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Takes the next word as the option's value and steps i past it, so the loop does not see that
    // word again. It is taken as it stands, even when it begins with two dashes.
    const auto value = [&](const char* name) {
      if (i + 1 >= args.size()) WrongUsage(std::string(name) + " needs a value");
      options.given = true;
      return args[++i];
    };
    if (args[i] == "--replace") {
      options.replace = options.given = true;
    } else if (args[i] == "--bound") {
      options.bound = options.given = true;
    } else if (args[i] == "--png") {
      options.png = value("--png");
      if (options.png.empty()) WrongUsage("--png needs a file name");
    } else if (args[i] == "--issuer") {
      options.issuer = value("--issuer");
      // The length is counted in bytes. A name that Printable would change is refused here, so the
      // one recorded and shown in the app is the one typed.
      if (options.issuer.empty() || options.issuer.size() > 40 ||
          otp::Printable(options.issuer) != options.issuer)
        WrongUsage("--issuer takes a name of 1 to 40 printable characters");
    } else if (args[i] == "--digits") {
      const std::string digits = value("--digits");
      if (digits != "6" && digits != "8") WrongUsage("--digits is 6 or 8");
      options.digits = digits == "8" ? otp::kLongCodeDigits : otp::kCodeDigits;
    } else {
      // Whatever is no option is kept in order, so options may stand before, between or after the
      // command and its arguments.
      words.push_back(args[i]);
    }
  }
  if (words.empty()) WrongUsage("no command");
  const std::string command = words.front();
  // The commands get their arguments alone: words[0] is the callsign for all of them but status,
  // which takes none.
  words.erase(words.begin());
  if (options.given && command != "init")
    WrongUsage("--png, --replace, --digits, --bound and --issuer go with init only");
  int code = kExitUsage;
  if (command == "init") {
    code = Init(words, options);
  } else if (command == "list") {
    code = List(words);
  } else if (command == "status") {
    code = Status(words);
  } else if (command == "resync") {
    code = Resync(words);
  } else if (command == "remove") {
    code = Remove(words);
  } else if (command == "verify") {
    code = Verify(words);
  } else if (command == "sign") {
    code = Sign(words);
  } else {
    WrongUsage("unknown command: " + otp::Printable(command));
  }
  // EndRun ends the process, so Main has no return statement and the commands' own return values
  // leave only through here.
  platform::EndRun(code);
}

}  // namespace krv

int main(int argc, char** argv) {
  return krv::Main(argc, argv);
}
