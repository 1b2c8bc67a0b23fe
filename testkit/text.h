// The texts tests feed the programs and read back: CR LF lines, register
// records, today's date as the register stores it, mail files and a
// station's KRV.SV built from named fields.
#ifndef KRV_TESTKIT_TEXT_H_
#define KRV_TESTKIT_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "register/record_layout.h"

namespace krv::testkit {

using Lines = std::vector<std::string>;

// `lines`, each ended by CR LF ("a", "b" -> "a\r\nb\r\n").
std::string CrLf(const Lines& lines);

// The lines of `text`, split at each LF, a CR before it dropped
// ("a\r\nb\n" -> "a", "b"); the bytes after the last LF make one more line.
Lines LinesOf(const std::string& text);

// One 26-byte register record, coded here independently of the register
// library: callsign, vacation count, File server count, first and last date
// (each text a length byte and six bytes), the attribute byte.
std::string RegisterRecord(const std::string& call, int vacation, int fileServer,
                           const std::string& first, const std::string& last, int attributes);

constexpr std::size_t kRegisterRecordSize = kRecordSize;

// The fields of one register record, read back as RegisterRecord codes
// them; a text's length byte above 6 reads as 6, the counts are 16-bit
// signed.
struct RegisterFields {
  std::string call;
  int vacation = 0;
  int fileServer = 0;
  std::string first, last;
  int attributes = 0;
};
RegisterFields DecodeRegisterRecord(std::string_view record);

// The whole records of a register image, in file order; bytes after the
// last whole record are left out.
std::vector<std::string> RegisterRecords(const std::string& bytes);

// Today as the register stores it: YYMMDD from the local clock.
std::string Today();

// One message of an input mail file. Date, Message-ID and Subject are
// written only when set. Every field has its default, so that a test
// names only the fields it sets: {.from = "JA1ABC@JA1XYZ", .body = {"H"}}.
struct Message {
  std::string from = "";
  std::string to = "KRV@JA1XYZ";
  std::string subject = "Hi";
  std::string type = "P";
  std::string date = "";
  std::string messageId = "";
  Lines body = {"Hello."};
};

// The messages as a mail file: the header lines, an empty line, the body
// and "/EX", in CR LF lines.
std::string Mail(const std::vector<Message>& messages);

// A KRV.SV by its values, in file order. Values are texts so that a test
// can give a malformed one.
struct KrvSv {
  Lines comments;  // lines written before the values, e.g. "; test station"
  std::string vacationInput = "vac.in";
  std::string fileServerInput = "fs.in";
  std::string spoolDir = "spool/";
  std::string outputDir = "out/";
  std::string maxVacation = "3";
  std::string maxErrors = "20";
  std::string defaultInvoice = "YES";
  std::string holdFiles = "NO";
  std::string holdDir = "hold/";
  std::string log = "NO";
  Lines areas;        // the area list before its "*** EOF"
  Lines directories;  // "A files/text/ Text", before the second "*** EOF"
  Lines replies = {"E0", "E1", "E2", "E3", "E4", "E5", "E6", "E7", "E8", "E9", "E10"};
  std::string password = "Zq9pass";  // no password line when empty

  Lines ToLines() const;
  std::string Text() const { return CrLf(ToLines()); }
};

}  // namespace krv::testkit

#endif  // KRV_TESTKIT_TEXT_H_
