// The fixed names and texts of the system that more than the code using them
// has to agree on: the version, the station's files, the templates, and the
// markers of mail files and templates. Every program takes them from here.
#ifndef KRV_SUPPORT_FIXED_NAMES_H_
#define KRV_SUPPORT_FIXED_NAMES_H_

#include <array>
#include <string>

namespace krv {

// Shown by the banner, the $v macro and every program's --version.
constexpr const char* kVersion = "0.18a";
constexpr const char* kCopyright = "Copyright (C) 2026 The KRV-Server developers.";

// «KRV-Server v0.18a Copyright (C) ...», the first progress line of a run.
inline std::string BannerLine() {
  return std::string("KRV-Server v") + kVersion + " " + kCopyright;
}

// The --version text of `program`: «program (KRV-Server) 0.18a», then the
// copyright line.
inline std::string VersionText(const std::string& program) {
  return program + " (KRV-Server) " + kVersion + "\n" + kCopyright + "\n";
}

// The station's files, in the server's current directory.
constexpr const char* kConfigName = "KRV.SV";
constexpr const char* kRegisterName = "USER.SV";
constexpr const char* kLogName = "LOG.SV";
// The bytes the File server sent a day, per sender (ledger/ledger_format.h).
constexpr const char* kLedgerName = "LEDGER.SV";
// The new register that QORMEDIT's delete writes and renames over USER.SV.
constexpr const char* kRegisterTempName = "USER_TMP.SV";
// The journal of how far each input mail file is handled (journal/).
constexpr const char* kJournalName = "KRV.JNL";
// The station lock: one run (or one change of QORMEDIT) at a time.
constexpr const char* kStationLockName = "KRV.LCK";
// The one-time passwords of U and "!" (otp/), when set up, and beside it,
// hidden from directory searches, its new content before it replaces it.
constexpr const char* kStationOtpName = "KRV.OTP";
constexpr const char* kStationOtpPending = ".KRV.OTP.new";
// The wrong codes counted per user (otp/guess_state.h), and its new content.
constexpr const char* kGuessStateName = "KRV.OTW";
constexpr const char* kGuessStatePending = ".KRV.OTW.new";
// The operator's batch file of the D and P commands.
constexpr const char* kBatchFile = "PROCESS.BAT";
// What follows the output directory's prefix in every reply's name:
// "server." + NNN.
constexpr const char* kReplyStem = "server.";
// The station's limits: "KEY VALUE" lines beside KRV.SV (server/limits.h).
constexpr const char* kLimitsName = "LIMITS.SV";
// Present after an abnormal end: no run starts until the operator removes it.
constexpr const char* kStopMarker = ".\\STOP.SV";
// The marker's bare name, as the operator is told to delete it.
constexpr const char* kStopMarkerFileName = "STOP.SV";
// The failure report, named after the output directory.
constexpr const char* kReportName = ".\\SYSOP.000";
// The report's bare name, as the BBS glue finds it among the replies.
constexpr const char* kReportFileName = "SYSOP.000";

// Beside an input mail file: the messages set aside from it (a message
// that ended runs in a row), each after a line with the cause.
constexpr const char* kRejectedSuffix = ".rej";

// After the hidden name of a held file that S has sent, until the commit
// of its message removes it.
constexpr const char* kSentSuffix = ".sent";

// After the hidden name of a held file the run made under a name the
// journal foresaw before an outside writer ran: the file is the run's
// (made before the held file, removed with the commit of its message).
constexpr const char* kMadeSuffix = ".made";

// The templates, in the station directory.
constexpr const char* kVacationTemplate = "VACATION.SV";
constexpr const char* kInvoiceTemplate = "INVOICE.SV";
constexpr const char* kListTemplate = "LIST.SV";
constexpr const char* kFileTemplate = "FILE.SV";
constexpr const char* kHelpTemplate = "HELP.SV";
constexpr const char* kInfoTemplate = "INFO.SV";
constexpr std::array<const char*, 6> kTemplateNames = {kVacationTemplate, kInvoiceTemplate,
                                                       kListTemplate,     kFileTemplate,
                                                       kHelpTemplate,     kInfoTemplate};

// The register's marker of a user whom no service has answered yet.
constexpr const char* kNotServedMarker = "At First";

// The line that ends a message of an input mail file, a reply and a report.
constexpr const char* kEndOfMessage = "/EX";
// The template line at which a reply's appendix (or an invoice's results)
// goes.
constexpr const char* kAppendixMarker = "$C";

}  // namespace krv

#endif  // KRV_SUPPORT_FIXED_NAMES_H_
