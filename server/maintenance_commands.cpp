// The retrieval and maintenance commands of the File server: S sends held
// files, R switches the invoice, U writes a file and "!" runs a command;
// U and "!" need the operator's password.
#include "server/maintenance_commands.h"

#include <cstdint>
#include <string>
#include <vector>

#include "otp/station_codes.h"
#include "platform/clock.h"
#include "platform/file_info.h"
#include "platform/run_end.h"
#include "platform/text_reader.h"
#include "platform/text_writer.h"
#include "server/config.h"
#include "server/console.h"
#include "server/distribution_commands.h"
#include "server/exit_codes.h"
#include "server/held_names.h"
#include "server/invoice.h"
#include "server/log.h"
#include "server/or_fail.h"
#include "server/reply_cap.h"
#include "server/share.h"
#include "server/transaction.h"
#include "support/fixed_names.h"
#include "support/text.h"

namespace krv {

namespace {

constexpr const char* kCommandNotRunAgain = "Not run again: it had begun when an earlier run ended";

// The time of a log line, as the run's start line writes it:
// «1995/03/07 09:05:03».
std::string LogTime() {
  const std::string line = LogStartLine(platform::Now());
  const std::string prefix = "KRV-Server running at ";
  return line.substr(prefix.size(), line.size() - prefix.size() - 1);
}

// One line of LOG.SV for each refused one-time password, never the code:
//   «    OTP refused: JA1SOP 2027/01/04 15:40:52 wrong»
// with «, code spent» after the cause when the code was fresh. The round's
// report counts these lines.
void LogRefusedCode(RunFiles& files, const std::string& fromCall, const otp::CodeVerdict& verdict) {
  LogLine(files, "    OTP refused: " + otp::Printable(fromCall) + " " + LogTime() + " " +
                     verdict.reason + (verdict.spent ? ", code spent" : ""));
}

// The first word of `text`: a clear password is the third word of the
// command line and nothing after it.
std::string FirstWord(const std::string& text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return "";
  const std::size_t end = text.find(' ', start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// One guess per run: after a wrong password no later word can succeed, so
// a message full of guesses learns nothing from its invoice. Never true for
// a configured password that is not set (empty, or nothing a sender can
// type). With a KRV.OTP only a fresh one-time code of the sender is
// accepted, and every code is tested, also once the pass is shut: a fresh
// code is spent even when its command is refused, so none that crossed the
// air works later. `passwordText` is what follows the second word of the
// line; `boundCommand` the text a bound code must be made for.
bool PasswordAccepted(MessageParts& parts, const std::string& passwordText,
                      const std::string& boundCommand) {
  CommandState& command = parts.command;
  const otp::CodeVerdict verdict = otp::TestStationPassword(
      {parts.message.header.fromCall, passwordText, boundCommand, command.passwordRefused});
  if (verdict.test == otp::PasswordTest::kAccepted && !command.passwordRefused) return true;
  if (verdict.test == otp::PasswordTest::kRefused)
    LogRefusedCode(parts.files, parts.message.header.fromCall, verdict);
  const Text& password = parts.config.adminPassword.value;
  if (verdict.test == otp::PasswordTest::kNotInUse && !command.passwordRefused &&
      ClearPasswordSet(password) && FirstWord(passwordText) == password.str())
    return true;
  command.passwordRefused = true;
  return false;
}

// The lines of an upload: up to "/EX", which ends the message. The end of
// the input is tested after each read: the last line of the input is never
// one of them.
std::vector<std::string> ReadUploadLines(platform::TextReader& inputMail) {
  std::vector<std::string> lines;
  std::string line = inputMail.ReadLine();
  while (!inputMail.AtEnd() && line != kEndOfMessage) {
    lines.push_back(line);
    line = inputMail.ReadLine();
  }
  return lines;
}

}  // namespace

void SendHeldCommand(CommandParts& parts, const std::string& firstText,
                     const std::string& lastText) {
  const std::string& last = lastText.empty() ? firstText : lastText;
  Int16 first = 0;
  Int16 final = 0;
  if (!TextToInt(firstText, first) || !TextToInt(last, final) || first > final) {
    parts.invoice.Result(Outcome::kNotAccepted);
    return;
  }
  const std::string& fromCall = parts.message.header.fromCall;
  const bool callsignUsable = CallsignNamesHeldFile(fromCall);
  // A wider counter, so that a range ending at 32767 ends.
  for (std::int32_t n = first; n <= final; ++n) {
    parts.command.heldNumber = static_cast<Int16>(n);
    const std::string held = callsignUsable ? HeldFileName(parts.config.holdDir.value, fromCall,
                                                           parts.command.heldNumber)
                                            : std::string();
    // The held file as this message sees it: one sent earlier is as good
    // as gone.
    MessageTransaction& transaction = parts.files.transaction;
    const std::string source = callsignUsable ? transaction.HeldFileAsSeen(held) : std::string();
    std::uint64_t size = 0;
    if (!source.empty()) {
      // S counts against the day it sends on.
      size = platform::Inspect(source).size;
      const ShareDecision share = ShareOfFile(parts.config, parts.message, parts.files, size);
      if (share == ShareDecision::kRefuse) {
        TellTooLargeForADay(parts.config, parts.message, parts.invoice, size, true);
        continue;
      }
      if (share == ShareDecision::kHold) {
        TellHeldFileWaits(parts.message, parts.invoice);
        continue;
      }
    }
    if (!source.empty() && !TakeReplyRoom(parts.config, parts.files))
      break;  // the cap: it stays held
    if (!source.empty()) {
      const std::string reply = transaction.NextReplyName(parts.config.outputDir.value);
      if (transaction.SendHeldFile(source, held, parts.config.outputDir.value, reply) != 0) {
        // The held file stays, so the next run can send it.
        AlwaysLine("Don't Copy file...");
        EndWithCause(kExitCannotCopy,
                     "cannot copy the held file " + held + " into the reply " + reply);
      }
      CountSent(parts.config, parts.message, parts.files, size);
      parts.invoice.ResultLine(Outcome::kHeldFileSent);
    } else {
      parts.invoice.ResultLine(Outcome::kNothingToSend);
    }
  }
  parts.invoice.Line("");
}

bool UploadCommand(CommandParts& parts, const std::string& fileName, const std::string& password) {
  // Read first, accepted or not: a bound code covers the lines too, and a
  // refused upload's lines are dropped, never read as commands.
  const std::vector<std::string> lines = ReadUploadLines(parts.files.inputMail);
  if (!PasswordAccepted(parts, password, otp::BoundCommand("U " + fileName, lines))) {
    parts.invoice.Result(Outcome::kNotAccepted);
    return true;
  }
  // The file is written directly: nothing older may be applied over it later.
  parts.files.transaction.WriteUploadedFile(fileName, lines);
  parts.invoice.Line("  Done...");
  parts.invoice.Line("");
  return true;
}

void ExecuteCommand(CommandParts& parts, const std::string& command, const std::string& password) {
  parts.command.currentCommand = "!";
  if (!PasswordAccepted(parts, password, otp::BoundCommand("! " + command, {}))) {
    parts.invoice.Result(Outcome::kNotAccepted);
    return;
  }
  // A command line that had begun when an earlier run ended is never run
  // again: what it did is not known, and it may not be done twice.
  if (CommandBegun(parts.files.resumePoint, parts.command.lineOffset)) {
    EmptySpool(parts.config, parts.files.transaction);  // what it left there goes to no one
    ConsoleLine(parts.config, kCommandNotRunAgain);
    LogLine(parts.files, std::string("    ") + kCommandNotRunAgain);
    parts.invoice.Line(std::string("  ") + kCommandNotRunAgain);
    parts.invoice.Line("");
    return;
  }
  EmptySpoolBeforeFirstRun(parts.config, parts.command, parts.files.transaction);
  // Durably begun before it runs; its exit status is not looked at.
  parts.files.transaction.RunCommandLine(parts.command.lineOffset, ReplaceChar(command, '_', ' '));
  parts.invoice.Line("  Done...");
  MailSpool(parts);
  parts.invoice.Line("");
}

void InvoiceSwitchCommand(Message& message, InvoiceSink& invoice, const std::string& firstWord) {
  if (firstWord.size() < 2) {
    invoice.Result(Outcome::kNotAccepted);
    return;
  }
  switch (UpperChar(firstWord[1])) {
    case 'Y':
      message.user.invoiceOn = true;
      // Stands in the new invoice for the echo that was not written while
      // the invoice was off.
      if (!invoice.IsOpen()) invoice.Line(firstWord);
      invoice.Result(Outcome::kInvoiceSwitchedOn);
      break;
    case 'N':
      invoice.Result(Outcome::kInvoiceSwitchedOff);
      if (invoice.IsOpen()) invoice.Close();
      message.user.invoiceOn = false;
      break;
    default:
      break;
  }
}

}  // namespace krv
