// The run of KRV-Server: command line, banner, configuration, stop marker,
// log, the two services with the deletion of each handled input file, end.
#include "server/main_sequence.h"

#include <cerrno>
#include <optional>
#include <utility>

#include "platform/console.h"
#include "platform/interpreter.h"
#include "platform/lock_file.h"
#include "platform/run_end.h"
#include "server/config.h"
#include "server/console.h"
#include "server/exit_codes.h"
#include "server/file_server.h"
#include "server/limits.h"
#include "server/log.h"
#include "server/or_fail.h"
#include "server/restart_cleanup.h"
#include "server/run_journal.h"
#include "server/sender.h"
#include "server/spool_rules.h"
#include "server/user_listing.h"
#include "server/vacation.h"
#include "support/command_words.h"
#include "support/file_exists.h"
#include "support/fixed_names.h"
#include "support/station_lock.h"
#include "support/text.h"

namespace krv {

namespace {

// Reads the options. Returns the code the run ends with at once ("-L" after
// the display, or an abnormal parameter), or nothing to go on.
std::optional<int> ReadCommandLine(ServerConfig& config, const std::vector<std::string>& args) {
  config.consoleEnabled = true;
  for (const std::string& word : CommandWords(args)) {
    const std::string option = UpperCase(word);
    if (option == "-L") {
      ShowUserRegister();
      return kExitNormal;
    }
    if (option != "-N") {
      AlwaysLine(Cut("Abnormal parameter '" + word + "'..."));
      platform::RecordEndCause("abnormal parameter '" + word + "'");
      return kExitBadSetting;
    }
    config.consoleEnabled = false;
  }
  return std::nullopt;
}

// One service step: the service handles its input file from where the
// journal says an earlier run left it; the file is then deleted and the
// journal forgets it. Everything written from the file (replies, held
// files, the register, the log) is committed and on stable storage before
// the deletion, so that a power loss never loses both a request and its
// answer. The journal forgets the file with its next record, at the latest
// when the run ends. A missing file is no failure and is left alone.
void RunService(RunContext& ctx, const std::string& name, const std::string& path,
                void (*service)(RunContext&, const std::string&)) {
  if (!FileExists(path)) {
    ConsoleLine(ctx.config, Cut(name + " : No file (" + path + ")..."));
    return;
  }
  ConsoleLine(ctx.config, name + " is running...");
  Journal& journal = RunJournal::Of(ctx.files);
  OrFail(journal.StartInput(path, ctx.files.resumePoint), "cannot read the input mail", path);
  if (ctx.files.resumePoint.differs) {
    platform::ErrorLine("krv-server: " + path +
                        " is not the file the journal knows: handled from its first message");
  }
  service(ctx, path);
  OrFail(journal.FinishInput(), "cannot write the journal", journal.name());
  DeleteOrFail(path);
  journal.DropInput(path);  // durably with the next record
  ctx.files.resumePoint = ResumePoint();
}

// One run at a time on a station: a second run waits here until the first
// has ended. The lock is held to the end of the process, and by what
// PROCESS.BAT or a "!" command line left running, so that a next run waits
// for that too, whichever way this run ends.
void TakeStationLock(platform::UniqueFd& stationLock) {
  const StationLockWait untilFree = StationLockWait::UntilFree([] {
    AlwaysLine(kStationLockWaitLine);
    platform::ConsoleFlush();  // seen while the run waits
  });
  OrFail(HoldStationLock(kStationLockName, untilFree, stationLock), "cannot lock the station",
         kStationLockName);
  platform::KeepLockInInterpreter(stationLock);
}

}  // namespace

int MainSequence(RunContext& ctx, const std::vector<std::string>& args) {
  InstallExitHandlerFor(ctx);
  if (const std::optional<int> end = ReadCommandLine(ctx.config, args)) return *end;
  TakeStationLock(ctx.files.stationLock);
  ConsoleLine(ctx.config, BannerLine());
  ReadConfiguration(ctx.config);
  ReadStationLimits(ctx.config);
  RefuseFaultySpool(ctx.config);

  if (FileExists(kStopMarker)) {
    AlwaysLine(std::string("Warning: A file(") + kStopMarker + ") exists.");
    platform::RecordEndCause(std::string("stop marker ") + kStopMarker + " present");
    return kExitNotStarted;
  }
  // The journal's last record is made whole first: its renames name
  // pending files, and every pending file it does not name is no effect.
  // A record may name only the station's own files of this configuration.
  const StationNames station{
      .configured = true,
      .outputDir = ctx.config.outputDir.value,
      .holdDir = ctx.config.holdDir.value,
      .inputs = {ctx.config.vacationInputFile.value, ctx.config.fileServerInputFile.value}};
  Journal& journal = RunJournal::Of(ctx.files);
  const int opened = journal.Open(station);
  const std::string& refusal = journal.refusal();
  OrFail(opened, refusal.empty() ? "cannot open the journal" : refusal, kJournalName);
  RemovePendingReplies(ctx.config.outputDir.value, journal);
  RemoveUncommittedReplies(ctx.config.outputDir.value, journal);
  RestoreUnsentHeldFiles(ctx.config.holdDir.value);

  ctx.files.replyNumbers = ReplyNumbers();
  ctx.files.repliesMade = 0;
  OpenLog(ctx.config, ctx.files);
  ExpectSenders(ctx.config, ctx.files);

  RunService(ctx, "Vacation Server", ctx.config.vacationInputFile.value, RunVacationServer);
  RunService(ctx, "File Server", ctx.config.fileServerInputFile.value, RunFileServer);

  OrFail(journal.Close(), "cannot write the journal", journal.name());
  ConsoleLine(ctx.config, "KRV-Server terminated normally...");
  return kExitNormal;
}

void RunServer(RunContext& ctx, const std::vector<std::string>& args) {
  platform::EndRun(MainSequence(ctx, args));
}

}  // namespace krv
