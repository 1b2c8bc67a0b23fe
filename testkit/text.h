// The texts tests feed the programs: CR LF lines, register records, mail
// files and a station's KRV.SV built from named fields.
#ifndef KRV_TESTKIT_TEXT_H_
#define KRV_TESTKIT_TEXT_H_

#include <string>
#include <vector>

namespace testkit {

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

// One message of an input mail file. Date, Message-ID and Subject are
// written only when set.
struct Message {
  std::string from;
  std::string to = "KRV@JA1XYZ";
  std::string subject = "Hi";
  std::string type = "P";
  std::string date;
  std::string messageId;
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

}  // namespace testkit

#endif  // KRV_TESTKIT_TEXT_H_
