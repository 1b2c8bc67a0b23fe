// krv-otp: the operator's tool for the one-time passwords of U and "!" in
// the station's KRV.OTP (the current directory).
//
//   krv-otp init [--replace] [--png FILE] CALLSIGN
//   krv-otp list CALLSIGN N
//   krv-otp status
//   krv-otp resync CALLSIGN CODE CODE
//
// Exit codes: 0 done, 1 refused or failed (the cause on standard error),
// 2 a wrong command line.
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "otp/hotp.h"
#include "otp/qr.h"
#include "otp/station_codes.h"
#include "otp/users_file.h"
#include "platform/console.h"
#include "platform/file_info.h"
#include "platform/lock_file.h"
#include "platform/private_file.h"
#include "platform/program_start.h"
#include "platform/random.h"
#include "platform/run_end.h"
#include "platform/terminal.h"
#include "platform/unique_fd.h"
#include "support/fixed_names.h"
#include "support/info_request.h"
#include "support/station_lock.h"
#include "support/station_owner.h"

namespace krv {

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr const char* kIssuer = "KRV-Server";
constexpr std::uint64_t kMaxListed = 1000;
// A phone whose button was pressed many times is found this far ahead;
// two codes in a row leave about one chance in 10^8 of a wrong match here.
constexpr std::uint64_t kResyncWindow = 10000;
constexpr int kPngModulePixels = 8;

constexpr const char* kUsage =
    "Usage: krv-otp init [--replace] [--png FILE] CALLSIGN\n"
    "       krv-otp list CALLSIGN N\n"
    "       krv-otp status\n"
    "       krv-otp resync CALLSIGN CODE CODE\n"
    "       krv-otp --help | --version\n";

[[noreturn]] void Failed(const std::string& text) {
  platform::ErrorLine("krv-otp: " + text);
  platform::EndRun(kExitFailed);
}

[[noreturn]] void WrongUsage(const std::string& text) {
  platform::ErrorLine("krv-otp: " + text);
  platform::ErrorLine(std::string(kUsage).substr(0, std::string(kUsage).size() - 1));
  platform::EndRun(kExitUsage);
}

void Out(const std::string& text) {
  platform::ConsoleWrite(text);
}

// A callsign as the From line of a message gives it, with an SSID or a
// portable suffix; upper case, as the BBS writes it.
std::string CallsignArgument(const std::string& word) {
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
  if (word.empty() || word.size() > 9 || word.find_first_not_of("0123456789") != std::string::npos)
    WrongUsage(what + " is not a number: " + otp::Printable(word));
  return std::stoull(word);
}

// The station lock, as the server holds it for its whole run: a change of
// KRV.OTP waits for a run to end and never races its counter update.
void TakeStationLock(platform::UniqueFd& lock) {
  const StationLockWait untilFree = StationLockWait::UntilFree(
      [] { platform::ErrorLine("krv-otp: waiting for the KRV-Server run to end..."); });
  if (const int err = HoldStationLock(kStationLockName, untilFree, lock); err != 0)
    Failed(std::string("cannot lock the station (KRV.LCK): ") + std::strerror(err));
}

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
  if (read.kind == platform::PrivateFileKind::kMissing && read.err == 0) return loaded;
  const std::string why = otp::FileRefusal(read);
  if (read.err != 0 || read.kind != platform::PrivateFileKind::kFile) Failed("KRV.OTP " + why);
  if (!why.empty()) {
    platform::ErrorLine("krv-otp: warning: KRV.OTP " + why);
    if (willRewrite)
      platform::ErrorLine(
          "krv-otp: it is written back for the owner alone now, but its secrets may have been "
          "read: consider new ones (init --replace)");
  }
  loaded.present = true;
  loaded.file = otp::ParseUsersFile(read.bytes);
  return loaded;
}

void Store(const otp::UsersFile& file) {
  if (const int err = platform::ReplacePrivateFile(otp::kStationOtpName, otp::kStationOtpPending,
                                                   otp::FormatUsersFile(file)))
    Failed(std::string("cannot write KRV.OTP: ") + std::strerror(err));
}

// The user's line and secret, or the end of the command.
struct UserSecret {
  otp::UsersFileLine* line = nullptr;
  std::string secret;
};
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

// Writes a file that holds the secret: only its owner may read it.
void WritePng(const std::string& name, const std::string& png) {
  const std::size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.empty()) WrongUsage("--png needs a file name");
  if (const int err = platform::ReplacePrivateFile(name, folder + "." + base + ".new", png))
    Failed("cannot write " + name + ": " + std::strerror(err));
}

std::string Uri(const std::string& callsign, const std::string& secret, std::uint64_t counter) {
  return std::string("otpauth://hotp/") + kIssuer + ":" + callsign +
         "?secret=" + otp::Base32Of(secret) + "&issuer=" + kIssuer +
         "&algorithm=SHA1&digits=6&counter=" + std::to_string(counter);
}

// The options of init, which may stand anywhere on the command line.
struct InitOptions {
  bool replace = false;
  std::string png;
  bool given = false;
};

int Init(const std::vector<std::string>& words, const InitOptions& options) {
  if (words.size() != 1) WrongUsage("init takes one callsign");
  const std::string callsign = CallsignArgument(words[0]);
  const bool replace = options.replace;
  const std::string& png = options.png;
  if (platform::Inspect(kConfigName).kind == platform::EntryKind::kMissing)
    platform::ErrorLine(std::string("krv-otp: warning: no ") + kConfigName +
                        " here; the server reads KRV.OTP from its station directory only");

  platform::UniqueFd lock;
  TakeStationLock(lock);
  LoadedFile loaded = Load(true);
  otp::UsersFileLine* line = otp::FindUser(loaded.file, callsign);
  if (line != nullptr && !replace)
    Failed(callsign + " has a line in KRV.OTP already; krv-otp init --replace " + callsign +
           " makes a new secret, and the old one's codes stop working");

  std::string secret;
  if (const int err = platform::ReadRandomBytes(otp::kSecretBytes, secret))
    Failed(std::string("cannot read the system's random source: ") + std::strerror(err));
  otp::HotpUser user;
  user.user = callsign;
  user.secretHex = otp::HexOf(secret);
  if (line == nullptr) {
    loaded.file.lines.push_back({});
    line = &loaded.file.lines.back();
    line->isUser = true;
  }
  line->hotp = user;
  line->fault.clear();
  line->changed = true;

  const std::string uri = Uri(callsign, secret, 0);
  const std::optional<otp::QrCode> qr = otp::EncodeQr(uri);
  if (!qr) Failed("cannot make the QR code");
  if (!png.empty()) {
    const std::string image = otp::QrAsPng(*qr, kPngModulePixels);
    if (image.empty()) Failed("cannot make the PNG image");
    WritePng(png, image);
  }
  Store(loaded.file);

  Out("KRV.OTP: a new secret for " + callsign + "; its first code is counter 0.\n");
  Out("Scan this QR code with an authenticator app that makes counter-based (HOTP)\n"
      "codes, or enter the key below by hand (type: counter-based, 6 digits, SHA1):\n\n");
  Out(otp::QrForTerminal(*qr, platform::StandardOutputIsTerminal()));
  Out("\n" + uri + "\n");
  Out("key: " + otp::Base32Of(secret) + "\n\n");
  if (!png.empty())
    Out("The QR code is also in " + png + " (readable by you alone): print it, then delete it.\n");
  Out("This shows the secret: clear the screen once the phone has it. For a paper\n"
      "list instead: krv-otp list " +
      callsign + " 20\n");
  return 0;
}

int List(const std::vector<std::string>& words) {
  if (words.size() != 2) WrongUsage("list takes a callsign and a number");
  const std::string callsign = CallsignArgument(words[0]);
  const std::uint64_t count = NumberArgument(words[1], "the number of codes");
  if (count < 1 || count > kMaxListed)
    WrongUsage("list makes 1 to " + std::to_string(kMaxListed) + " codes");
  LoadedFile loaded = Load(false);
  const UserSecret found = FindSecret(loaded, callsign);
  const std::uint64_t next = otp::NextCounter(found.line->hotp);
  Out("One-time passwords of " + callsign + " for U and ! (KRV-Server), from counter " +
      std::to_string(next) + ".\nUse them in order and cross each off; each works once.\n");
  for (std::uint64_t c = next; c < next + count; ++c) {
    std::string number = std::to_string(c);
    if (number.size() < 8) number.insert(0, 8 - number.size(), ' ');
    Out(number + "  " + otp::CodeAt(found.secret, c) + "\n");
  }
  return 0;
}

int Status(const std::vector<std::string>& words) {
  if (!words.empty()) WrongUsage("status takes no arguments");
  const otp::StationCodes codes = otp::ReadStationCodes();
  if (!codes.present) {
    Out("KRV.OTP: none; U and ! take the password of KRV.SV.\n");
    return 0;
  }
  if (!codes.refusal.empty()) {
    Out("KRV.OTP " + codes.refusal + ": the server refuses every U and !.\n");
    if (codes.users.empty()) return kExitFailed;
  } else {
    Out("KRV.OTP: one-time passwords on; U and ! take a code, never KRV.SV's password.\n");
  }
  for (const otp::StationUser& user : codes.users) {
    std::string line = otp::Printable(user.callsign);
    if (line.size() < 10) line.append(10 - line.size(), ' ');
    if (!user.fault.empty()) {
      line += " unusable: the line " + user.fault;
    } else {
      line += " next code: counter " + std::to_string(user.nextCounter) +
              (user.lastTime.empty() ? ", none used yet" : ", last used " + user.lastTime);
    }
    Out(line + "\n");
  }
  if (codes.users.empty()) Out("No callsign has a line: every U and ! is refused.\n");
  return codes.refusal.empty() ? 0 : kExitFailed;
}

int Resync(const std::vector<std::string>& words) {
  if (words.size() != 3) WrongUsage("resync takes a callsign and two codes in a row");
  const std::string callsign = CallsignArgument(words[0]);
  for (std::size_t i = 1; i < 3; ++i)
    if (!otp::LooksLikeCode(words[i]))
      WrongUsage("a code is six digits: " + otp::Printable(words[i]));
  platform::UniqueFd lock;
  TakeStationLock(lock);
  LoadedFile loaded = Load(true);
  const UserSecret found = FindSecret(loaded, callsign);
  otp::HotpUser& user = found.line->hotp;
  // Only forward: a counter set back would make spent codes good again.
  const std::uint64_t next = otp::NextCounter(user);
  std::uint64_t from = next;
  const std::uint64_t end = next + kResyncWindow;
  while (from < end) {
    const std::optional<std::uint64_t> first =
        otp::FindCode(found.secret, from, end - from, words[1]);
    if (!first) break;
    if (otp::CodeAt(found.secret, *first + 1) == words[2]) {
      user.hasCounter = true;
      user.counter = *first + 1;
      user.lastCode = words[2];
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

void AnswerHelpOrVersion(const std::vector<std::string>& args) {
  AnswerInfoRequest(
      args, "krv-otp",
      std::string(kUsage) +
          "One-time passwords for the remote commands U and ! of the station in the\n"
          "current directory, kept in KRV.OTP (mode 0600).\n"
          "  init CALLSIGN    make a new secret for CALLSIGN and show it as a QR code and\n"
          "                   an otpauth:// URI for a phone app; --png FILE also writes\n"
          "                   the QR code as an image; --replace replaces an existing one\n"
          "  list CALLSIGN N  print the next N codes, for a paper list\n"
          "  status           show each callsign's counter (never a secret)\n"
          "  resync CALLSIGN CODE CODE\n"
          "                   find two codes in a row and continue after them\n"
          "Exit codes: 0 done, 1 refused or failed, 2 a wrong command line.\n"
          "The manual: man krv-otp.\n");
}

}  // namespace

int Main(int argc, char** argv) {
  platform::StartProgram();
  const std::vector<std::string> args(argv + 1, argv + argc);
  AnswerHelpOrVersion(args);
  RunAsStationOwner("krv-otp", ".", argv[0], args);
  // No handler of our own: this only makes a break key end the run with
  // 255 at the next platform call, also inside the wait for the lock.
  (void)platform::InstallExitHandler(nullptr);
  InitOptions options;
  std::vector<std::string> words;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--replace") {
      options.replace = options.given = true;
    } else if (args[i] == "--png") {
      if (i + 1 >= args.size()) WrongUsage("--png needs a file name");
      options.png = args[++i];
      options.given = true;
    } else {
      words.push_back(args[i]);
    }
  }
  if (words.empty()) WrongUsage("no command");
  const std::string command = words.front();
  words.erase(words.begin());
  if (options.given && command != "init") WrongUsage("--png and --replace go with init only");
  int code = kExitUsage;
  if (command == "init") {
    code = Init(words, options);
  } else if (command == "list") {
    code = List(words);
  } else if (command == "status") {
    code = Status(words);
  } else if (command == "resync") {
    code = Resync(words);
  } else {
    WrongUsage("unknown command: " + otp::Printable(command));
  }
  platform::EndRun(code);
}

}  // namespace krv

int main(int argc, char** argv) {
  return krv::Main(argc, argv);
}
