// The fixed names and texts of KRV-Server that more than the code that uses
// them has to agree on: the files of the run, the markers of mail files and
// templates, and the version.
#ifndef KRV_SERVER_FIXED_NAMES_H_
#define KRV_SERVER_FIXED_NAMES_H_

#include <string>

// Shown by the banner and by the $v macro.
constexpr const char* kVersion = "0.18a";
constexpr const char* kCopyright = "Copyright (C) 2026 The KRV-Server developers.";

// «KRV-Server v0.18a Copyright (C) ...», the first progress line of a run.
inline std::string BannerLine() {
  return std::string("KRV-Server v") + kVersion + " " + kCopyright;
}

// Present after an abnormal end: no run starts until the operator removes it.
constexpr const char* kStopMarker = ".\\STOP.SV";
// The failure report, named after the output directory.
constexpr const char* kReportName = ".\\SYSOP.000";
constexpr const char* kLogName = "LOG.SV";

// The line that ends a message of an input mail file, a reply and a report.
constexpr const char* kEndOfMessage = "/EX";
// The template line at which a reply's appendix (or an invoice's results)
// goes.
constexpr const char* kAppendixMarker = "$C";

#endif  // KRV_SERVER_FIXED_NAMES_H_
