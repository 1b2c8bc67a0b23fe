// Lays out a station for the whole-run benchmark: KRV.SV, the templates, a
// register of M users and input mail files with N personal messages from S
// senders, for one or both services.
//   make_station [--first=F] [--step=K] [--log] [--peer=PDIR] [--held] [--limits=S,T]
//                DIR N S M [vacation|fileserver|both]
// Sender k (0 <= k < S) is user F + k * K (defaults 0 and 1) and writes
// messages k, k + S, k + 2S, ...; the register holds the callsigns of users
// 0 to M - 1, so senders below M are found in it and senders from M on are
// new. Every message gets exactly one reply: the vacation limit is the
// largest count there is, and a File server message holds one H command
// (the help reply; the invoice is off). --log turns the activity log on.
// --peer also writes the personal messages as mailbox files PDIR/NNNNNNN,
// one message each with its envelope "From " line, for a mail system's
// vacation program to answer one process per message. --held gives every
// sender a held file (hold/CALL.001, 25 bytes) and makes each File server
// message "S 1" instead of "H", so that each one sends a file and counts its
// bytes in the ledger; --limits=S,T writes LIMITS.SV with the day's shares
// S a sender and T the station (0: no limit).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/station_names.h"
#include "register/record_layout.h"

namespace krv {

namespace {

std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) {
    std::fprintf(stderr, "make_station: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// One record as the register stores it.
std::string Record(const std::string& call) {
  std::string r(kRecordSize, '\0');
  r[kCallsignAt] = static_cast<char>(call.size());
  call.copy(&r[kCallsignAt + 1], kTextPositions);
  r[kFirstDateAt] = static_cast<char>(kTextPositions);
  std::string("260101").copy(&r[kFirstDateAt + 1], kTextPositions);
  r[kLastDateAt] = static_cast<char>(kTextPositions);
  std::string("260101").copy(&r[kLastDateAt + 1], kTextPositions);
  return r;
}

struct Senders {
  long count = 1;
  long first = 0;
  long step = 1;
  std::string Of(long message) const { return StationCallsign(first + message % count * step); }
};

std::string Mail(long n, const Senders& senders, const std::string& body) {
  std::string text;
  text.reserve(static_cast<std::size_t>(n) * 120);
  for (long i = 0; i < n; ++i) {
    text += "Date: 260101\r\nMessage-ID: " + std::to_string(i) +
            "@JA1XYZ\r\nX-msgtype: P\r\nFrom: " + senders.Of(i) +
            "@JA1XYZ.#13.JPN.AS\r\nTo: KRV@JA1XYZ\r\nSubject: message " + std::to_string(i) +
            "\r\n\r\n" + body + "/EX\r\n";
  }
  return text;
}

// The same messages as Internet mail, one file each.
void WritePeerMail(const std::string& dir, long n, const Senders& senders) {
  std::filesystem::create_directories(dir);
  for (long i = 0; i < n; ++i) {
    const std::string from = senders.Of(i) + "@JA1XYZ.#13.JPN.AS";
    char name[24];
    std::snprintf(name, sizeof name, "%07ld", i);
    Write(dir + "/" + name, "From " + from + " Thu Jan  1 00:00:00 2026\nFrom: " + from +
                                "\nTo: KRV@JA1XYZ\nSubject: message " + std::to_string(i) +
                                "\nMessage-ID: <" + std::to_string(i) +
                                "@JA1XYZ>\n\nHello, are you there?\n");
  }
}

}  // namespace

int Main(int argc, char** argv) {
  Senders senders;
  bool log = false;
  bool held = false;
  std::string limits;
  std::string peer;
  int arg = 1;
  for (; arg < argc && std::string(argv[arg]).starts_with("--"); ++arg) {
    const std::string flag = argv[arg];
    if (flag.starts_with("--first=")) {
      senders.first = std::atol(flag.c_str() + 8);
    } else if (flag.starts_with("--step=")) {
      senders.step = std::max(1L, std::atol(flag.c_str() + 7));
    } else if (flag == "--log") {
      log = true;
    } else if (flag == "--held") {
      held = true;
    } else if (flag.starts_with("--limits=")) {
      limits = flag.substr(9);
    } else if (flag.starts_with("--peer=")) {
      peer = flag.substr(7);
    } else {
      arg = argc;  // unknown flag: print the usage
    }
  }
  if (argc - arg < 4) {
    std::fprintf(stderr,
                 "usage: make_station [--first=F] [--step=K] [--log] [--peer=PDIR] [--held]\n"
                 "                    [--limits=S,T]\n"
                 "                    DIR N S M [vacation|fileserver|both]\n");
    return 2;
  }
  const std::string dir = argv[arg];
  const long n = std::atol(argv[arg + 1]);
  senders.count = std::max(1L, std::atol(argv[arg + 2]));
  const long users = std::atol(argv[arg + 3]);
  const std::string service = argc - arg > 4 ? argv[arg + 4] : "both";

  namespace fs = std::filesystem;
  fs::remove_all(dir);
  for (const char* sub : {"out", "spool", "hold", "files"}) fs::create_directories(dir + "/" + sub);
  Write(dir + "/KRV.SV", CrLf({"vac.in",  "fs.in",
                               "spool/",  "out/",
                               "32767",   "32767",
                               "NO",      "NO",
                               "hold/",   log ? "YES" : "NO",
                               "*** EOF", "A files/ Files",
                               "*** EOF", "E0",
                               "E1",      "E2",
                               "E3",      "E4",
                               "E5",      "E6",
                               "E7",      "E8",
                               "E9",      "E10"}));
  Write(dir + "/VACATION.SV",
        CrLf({"SP $t @ $h < $f", "Re: $S", "Hello $t,", "",
              "thank you for your message \"$S\" of $D.",
              "The operator of $f is away and will read it after returning.", "",
              "This is automatic reply $c of at most $m.", "KRV-Server: automatic reply v$v"}));
  Write(dir + "/HELP.SV", CrLf({"SP $t @ $h < $f", "Re: $S (help)",
                                "Commands of the File server at $f:", "  W  directories",
                                "  H  this help", "KRV-Server: automatic reply v$v"}));
  for (const char* name : {"INVOICE.SV", "LIST.SV", "INFO.SV", "FILE.SV"}) {
    Write(dir + "/" + name, CrLf({"SP $t @ $h < $f", "$C"}));
  }
  std::string reg;
  reg.reserve(static_cast<std::size_t>(users) * kRecordSize);
  for (long i = 0; i < users; ++i) reg += Record(StationCallsign(i));
  if (users > 0) Write(dir + "/USER.SV", reg);
  if (service == "vacation" || service == "both") {
    Write(dir + "/vac.in", Mail(n, senders, "Hello, are you there?\r\n"));
  }
  if (!peer.empty()) WritePeerMail(peer, n, senders);
  if (service == "fileserver" || service == "both")
    Write(dir + "/fs.in", Mail(n, senders, held ? "S 1\r\n" : "H\r\n"));
  if (held) {
    for (long k = 0; k < senders.count && k < n; ++k) {
      const std::string call = StationCallsign(senders.first + k * senders.step);
      Write(dir + "/hold/" + call + ".001", CrLf({"SP " + call, "held file", "/EX"}));
    }
  }
  if (!limits.empty()) {
    const std::size_t comma = limits.find(',');
    Write(dir + "/LIMITS.SV", CrLf({"BYTES_PER_SENDER_A_DAY " + limits.substr(0, comma),
                                    "BYTES_PER_STATION_A_DAY " + limits.substr(comma + 1)}));
  }
  return 0;
}

}  // namespace krv

int main(int argc, char** argv) {
  return krv::Main(argc, argv);
}
