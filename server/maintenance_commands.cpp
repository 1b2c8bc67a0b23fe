// The retrieval and maintenance commands of the File server: S sends held
// files, R switches the invoice, U writes a file and "!" runs a command;
// U and "!" need the operator's password.
#include <cstdint>

#include "otp/station_codes.h"
#include "platform/hidden_files.h"
#include "platform/interpreter.h"
#include "platform/run_end.h"
#include "platform/text_writer.h"
#include "platform/whole_files.h"
#include "server/console.h"
#include "server/exit_codes.h"
#include "server/file_server.h"
#include "server/invoice.h"
#include "server/kept_files.h"
#include "server/or_fail.h"
#include "server/reply.h"
#include "support/file_exists.h"
#include "support/fixed_names.h"
#include "support/text.h"

namespace {

// One guess per run: after a wrong password no later word is compared, so
// a message full of guesses learns nothing from its invoice. Never true for
// an empty configured password. With a KRV.OTP only a fresh one-time code
// of the sender is accepted, and a spent one is a wrong guess.
bool PasswordAccepted(const ServerConfig& config, const std::string& fromCall,
                      CommandState& command, const std::string& word) {
  if (command.passwordRefused) return false;
  const otp::PasswordTest otp = otp::TestStationPassword(fromCall, word);
  if (otp == otp::PasswordTest::kAccepted) return true;
  const Text& password = config.adminPassword.value;
  if (otp == otp::PasswordTest::kNotInUse && !password.empty() && word == password.str())
    return true;
  command.passwordRefused = true;
  return false;
}

}  // namespace

void SendHeldCommand(RunContext& ctx, const std::string& firstText, const std::string& lastText) {
  const std::string& last = lastText.empty() ? firstText : lastText;
  Int16 first = 0;
  Int16 final = 0;
  if (!TextToInt(firstText, first) || !TextToInt(last, final) || first > final) {
    AddResult(ctx, Outcome::kNotAccepted);
    return;
  }
  const std::string& fromCall = ctx.message.header.fromCall;
  const bool callsignUsable = CallsignNamesHeldFile(fromCall);
  // A wider counter, so that a range ending at 32767 ends.
  for (std::int32_t n = first; n <= final; ++n) {
    ctx.command.heldNumber = static_cast<Int16>(n);
    const std::string held =
        callsignUsable ? HeldFileName(ctx.config.holdDir.value, fromCall, ctx.command.heldNumber)
                       : std::string();
    if (callsignUsable && FileExists(held)) {
      const std::string reply =
          NextReplyFileName(ctx.config.outputDir.value, ctx.files.replyNumbers);
      if (platform::CopyFileHidden(held, reply, platform::PendingName(reply)) != 0) {
        // The held file stays, so the next run can send it.
        (void)platform::DeleteFile(platform::PendingName(reply));
        AlwaysLine("Don't Copy file...");
        EndWithCause(kExitCannotCopy,
                     "cannot copy the held file " + held + " into the reply " + reply);
      }
      NoteRunChange(ctx.files, reply, RunChange::kMade);
      DeleteOrFail(held);
      NoteRunChange(ctx.files, held, RunChange::kDeleted);
      AddResultLine(ctx, Outcome::kHeldFileSent);
    } else {
      AddResultLine(ctx, Outcome::kNothingToSend);
    }
  }
  AddInvoiceLine(ctx, "");
}

bool UploadCommand(RunContext& ctx, const std::string& fileName, const std::string& password) {
  if (!PasswordAccepted(ctx.config, ctx.message.header.fromCall, ctx.command, password)) {
    AddResult(ctx, Outcome::kNotAccepted);
    return false;
  }
  platform::TextWriter file;
  OrFail(file.Create(fileName), "cannot create the uploaded file", fileName);
  // The end of the input is tested after each read: the last line of the
  // input is never written.
  std::string line = ctx.files.inputMail.ReadLine();
  while (!ctx.files.inputMail.AtEnd() && line != kEndOfMessage) {
    file.WriteLine(line);
    line = ctx.files.inputMail.ReadLine();
  }
  file.Close();
  DropKeptFiles(ctx.files);  // the file may be a template or the register
  AddInvoiceLine(ctx, "  Done...");
  AddInvoiceLine(ctx, "");
  return true;
}

void ExecuteCommand(RunContext& ctx, const std::string& command, const std::string& password) {
  ctx.command.currentCommand = "!";
  if (!PasswordAccepted(ctx.config, ctx.message.header.fromCall, ctx.command, password)) {
    AddResult(ctx, Outcome::kNotAccepted);
    return;
  }
  EmptySpoolBeforeFirstRun(ctx.config, ctx.command);
  // Its exit status, and a failure to start it, are not looked at.
  (void)platform::RunCommandLine(ReplaceChar(command, '_', ' '));
  DropKeptFiles(ctx.files);  // the command may have written any file
  AddInvoiceLine(ctx, "  Done...");
  MailSpool(ctx);
  AddInvoiceLine(ctx, "");
}

void InvoiceSwitchCommand(RunContext& ctx, const std::string& firstWord) {
  if (firstWord.size() < 2) {
    AddResult(ctx, Outcome::kNotAccepted);
    return;
  }
  switch (UpperChar(firstWord[1])) {
    case 'Y':
      ctx.message.user.invoiceOn = true;
      // Stands in the new invoice for the echo that was not written while
      // the invoice was off.
      if (!ctx.invoice.invoiceOpen) AddInvoiceLine(ctx, firstWord);
      AddResult(ctx, Outcome::kInvoiceSwitchedOn);
      break;
    case 'N':
      AddResult(ctx, Outcome::kInvoiceSwitchedOff);
      if (ctx.invoice.invoiceOpen) CloseInvoice(ctx);
      ctx.message.user.invoiceOn = false;
      break;
    default:
      break;
  }
}
