// Lays out a station for the whole-run benchmark: KRV.SV, the templates, a
// register of M users and input mail files with N personal messages from S
// senders, for one or both services.
//   make_station DIR N S M [vacation|fileserver|both]
// Sender i (0 <= i < S) writes messages i, i + S, i + 2S, ...; the register
// holds the callsigns of users 0 to M - 1, so senders below M are found in
// it. Every message gets exactly one reply: the vacation limit is the
// largest count there is, and a File server message holds one H command
// (the help reply; the invoice is off).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/station_names.h"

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

// One 26-byte record as the register stores it.
std::string Record(const std::string& call) {
  std::string r(26, '\0');
  r[0] = static_cast<char>(call.size());
  call.copy(&r[1], 6);
  r[11] = 6;
  std::string("260101").copy(&r[12], 6);
  r[18] = 6;
  std::string("260101").copy(&r[19], 6);
  return r;
}

std::string Mail(long n, long senders, const std::string& body) {
  std::string text;
  text.reserve(static_cast<std::size_t>(n) * 120);
  for (long i = 0; i < n; ++i) {
    text += "Date: 260101\r\nMessage-ID: " + std::to_string(i) +
            "@JA1XYZ\r\nX-msgtype: P\r\nFrom: " + StationCallsign(i % senders) +
            "@JA1XYZ.#13.JPN.AS\r\nTo: KRV@JA1XYZ\r\nSubject: message " + std::to_string(i) +
            "\r\n\r\n" + body + "/EX\r\n";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: make_station DIR N S M [vacation|fileserver|both]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const long n = std::atol(argv[2]);
  const long senders = std::max(1L, std::atol(argv[3]));
  const long users = std::atol(argv[4]);
  const std::string service = argc > 5 ? argv[5] : "both";

  namespace fs = std::filesystem;
  fs::remove_all(dir);
  for (const char* sub : {"out", "spool", "hold", "files"}) fs::create_directories(dir + "/" + sub);
  Write(dir + "/KRV.SV", CrLf({"vac.in",  "fs.in", "spool/", "out/", "32767",   "32767",
                               "NO",      "NO",    "hold/",  "NO",   "*** EOF", "A files/ Files",
                               "*** EOF", "E0",    "E1",     "E2",   "E3",      "E4",
                               "E5",      "E6",    "E7",     "E8",   "E9",      "E10"}));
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
  reg.reserve(static_cast<std::size_t>(users) * 26);
  for (long i = 0; i < users; ++i) reg += Record(StationCallsign(i));
  if (users > 0) Write(dir + "/USER.SV", reg);
  if (service == "vacation" || service == "both") {
    Write(dir + "/vac.in", Mail(n, senders, "Hello, are you there?\r\n"));
  }
  if (service == "fileserver" || service == "both")
    Write(dir + "/fs.in", Mail(n, senders, "H\r\n"));
  return 0;
}
