// The first call of every program's main: the process state the rest of the
// platform relies on.
#ifndef KRV_PLATFORM_PROGRAM_START_H_
#define KRV_PLATFORM_PROGRAM_START_H_

namespace platform {

// - Standard input, output and error that were closed when the program was
//   started are opened on /dev/null, so that no file the program opens later
//   takes their descriptor (console lines would land in LOG.SV or USER.SV).
//   Where /dev/null cannot be opened the program ends at once with the errno.
// - SIGXFSZ is ignored: a write past the file-size limit then fails with
//   EFBIG and ends the run through its exit handler, instead of killing the
//   process with nothing reported.
void StartProgram();

// True when SIGXFSZ was already ignored when the program started; a started
// command interpreter gets SIGXFSZ as the host gave it to us.
bool FileSizeSignalIgnoredAtStart();

}  // namespace platform

#endif  // KRV_PLATFORM_PROGRAM_START_H_
