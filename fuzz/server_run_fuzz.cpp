// Fuzzes a whole run of both services over one input mail file, in a
// temporary station: the fuzz bytes (after the first) are the input mail
// file of the Vacation server and, once more, of the File server. The first
// byte picks the station's switches (default invoice, held files, log).
//
// The password is empty, so U and "!" never act; PROCESS.BAT only copies
// the requested file into the spool. The run is the server's own main
// sequence in this process, which returns its exit code instead of ending
// the process, with a throwing exit handler after the server's own for a
// run that ends early. No input may end the run early, give a non-zero
// code, crash it, or leave the station in a bad state: the register is a
// whole number of records, the spool is empty, every reply file ends with
// "/EX".
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "server/exit_codes.h"
#include "server/main_sequence.h"
#include "server/run_context.h"

namespace krv {

namespace {

namespace fs = std::filesystem;

std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

void LayOutStation() {
  for (const char* dir : {"out", "spool", "hold", "files/text", "files/bin"}) {
    fs::create_directories(dir);
  }
  fuzz::WriteBytes("PROCESS.BAT", "cp \"$1\" spool/\n");
  // Every macro letter appears in some template.
  fuzz::WriteBytes("VACATION.SV", CrLf({"SP $t @ $h < $f", "Re: $S", "$D $I $M $L $c/$m",
                                        "KRV-Server: $v", "$C", "$e $l $r $x $"}));
  fuzz::WriteBytes("INVOICE.SV", CrLf({"SP $t @ $h < $f", "Results $S", "$C", "$s $e $l $r"}));
  fuzz::WriteBytes("LIST.SV", CrLf({"SP $t @ $h", "List $d", "$C", "$H $T $F"}));
  fuzz::WriteBytes("HELP.SV", CrLf({"SP $t", "Help", "$C", "end"}));
  fuzz::WriteBytes("INFO.SV", CrLf({"SP $t", "Info $N", "$Cx"}));
  fuzz::WriteBytes("FILE.SV", CrLf({"SP $t @ $h", "File $i $R #$N", "$C", "done $d"}));
  fuzz::WriteBytes("files/text/README.TXT", CrLf({"read me", "$t is not expanded", "/EX"}));
  fuzz::WriteBytes("files/text/NEWS.TXT", CrLf({"news"}));
  fuzz::WriteBytes("files/bin/LOGO.BIN", std::string("\x00\x01\x1a\r\n\xff", 6));
  ::setenv("COMSPEC", "/bin/sh", 1);
}

void WriteConfig(std::uint8_t switches) {
  std::vector<std::string> lines = {"vac.in",
                                    "fs.in",
                                    "spool/",
                                    "out/",
                                    "2",
                                    "6",
                                    (switches & 1) ? "YES" : "NO",
                                    (switches & 2) ? "YES" : "NO",
                                    "hold/",
                                    (switches & 4) ? "YES" : "NO"};
  if (switches & 8) lines.push_back("#13.XX");
  lines.push_back("*** EOF");
  lines.push_back("A files/text/ Text");
  lines.push_back("B files/bin/ Binaries");
  lines.push_back("*** EOF");
  for (int i = 0; i <= 10; ++i) lines.push_back("R" + std::to_string(i) + " $i #$N $R");
  // No password line: the password is empty.
  fuzz::WriteBytes("KRV.SV", CrLf(lines));
}

void ClearStation() {
  for (const char* dir : {"out", "spool", "hold"}) {
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
  }
  for (const char* name : {"USER.SV", "LOG.SV", "STOP.SV", "vac.in", "fs.in"}) fs::remove(name);
}

void CheckStation() {
  if (fs::exists("USER.SV")) FUZZ_CHECK(fs::file_size("USER.SV") % 26 == 0);
  FUZZ_CHECK(fs::is_empty("spool"));
  FUZZ_CHECK(!fs::exists("vac.in") && !fs::exists("fs.in"));
  for (const char* dir : {"out", "hold"}) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string text = fuzz::ReadBytes(entry.path().string());
      FUZZ_CHECK(text.size() >= 5 && text.compare(text.size() - 5, 5, "/EX\r\n") == 0);
    }
  }
}

}  // namespace

int FuzzOne(const std::uint8_t* data, std::size_t size) {
  static const bool laid_out = (fuzz::Scratch(), LayOutStation(), true);
  (void)laid_out;
  if (size == 0) return 0;
  ClearStation();
  WriteConfig(data[0]);
  const std::string mail(reinterpret_cast<const char*>(data) + 1, size - 1);
  fuzz::WriteBytes("vac.in", mail);
  fuzz::WriteBytes("fs.in", mail);

  auto ctx = std::make_unique<RunContext>();
  std::vector<std::string> args;
  if ((data[0] & 16) == 0) args.push_back("-N");
  fuzz::CatchRunEnd();
  try {
    const int code = MainSequence(*ctx, args);
    if (code != kExitNormal) std::fprintf(stderr, "the run returned exit code %d\n", code);
    FUZZ_CHECK(code == kExitNormal);
  } catch (const fuzz::RunEnded& end) {
    std::fprintf(stderr, "the run ended with exit code %d\n", end.code);
    FUZZ_CHECK(false && "an input mail file ended the run");
  }
  // The server's handler stays installed after a run that returns, and it
  // knows the context about to go.
  fuzz::CatchRunEnd();
  ctx.reset();
  CheckStation();
  return 0;
}

}  // namespace krv

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return krv::FuzzOne(data, size);
}
