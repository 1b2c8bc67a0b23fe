// The run of KRV-Server: command line, banner, configuration, stop marker,
// log, the two services with the deletion of each handled input file, end.
#include "server/main_sequence.h"

#include "platform/files.h"
#include "platform/run_end.h"
#include "register/register.h"
#include "server/config.h"
#include "server/console.h"
#include "server/file_server.h"
#include "server/log.h"
#include "server/vacation.h"
#include "support/support.h"

namespace {

constexpr const char* kCopyright = "Copyright (C) 2026 The KRV-Server developers.";
constexpr const char* kStopMarker = ".\\STOP.SV";

void ReadCommandLine(RunContext& ctx, const std::vector<std::string>& args) {
  ctx.consoleEnabled = true;
  for (const std::string& arg : args) {
    const std::string option = UpperCase(arg);
    if (option == "-L") {
      ShowUserRegister();
      platform::EndRun(0);
    } else if (option == "-N") {
      ctx.consoleEnabled = false;
    } else {
      AlwaysLine(Cut("Abnormal parameter '" + arg + "'..."));
      platform::EndRun(2);
    }
  }
}

// Everything written from a handled input file (replies, held files, the
// register, the log) reaches stable storage before the file is deleted, so
// that a power loss never loses both a request and its answer.
void MakeDurable(RunContext& ctx) {
  if (ctx.logFile.IsOpen()) ctx.logFile.Sync();
  platform::FlushToStableStorage();
}

// One service step: the service handles its input file, which is then
// deleted; a missing file is no failure and is left alone.
void RunService(RunContext& ctx, const std::string& name, const std::string& path,
                void (*service)(RunContext&, const std::string&)) {
  if (!FileExists(path)) {
    ConsoleLine(ctx, Cut(name + " : No file (" + path + ")..."));
    return;
  }
  ConsoleLine(ctx, name + " is running...");
  service(ctx, path);
  MakeDurable(ctx);
  DeleteFile(path);
}

}  // namespace

void RunServer(RunContext& ctx, const std::vector<std::string>& args) {
  InstallExitHandlerFor(ctx);
  ReadCommandLine(ctx, args);
  ConsoleLine(ctx, std::string(kBanner) + " " + kCopyright);
  ReadConfiguration(ctx);

  if (FileExists(kStopMarker)) {
    AlwaysLine("Warning: A file(.\\STOP.SV) exists.");
    platform::EndRun(1);
  }

  ctx.lastReplyNumber = 0;
  ctx.repliesMade = 0;
  OpenLog(ctx);

  RunService(ctx, "Vacation Server", ctx.vacationInputFile, RunVacationServer);
  RunService(ctx, "File Server", ctx.fileServerInputFile, RunFileServer);

  if (ctx.logEnabled) ctx.logFile.Close();
  ConsoleLine(ctx, "KRV-Server terminated normally...");
  platform::EndRun(0);
}
