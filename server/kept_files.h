// What a run keeps of the station's files from one message to the next:
// the lines of each template, read on its first use, and the register's
// index. Everything kept is dropped after anything of the run's own that
// may write a file: an upload, a command or the batch file the run starts.
// Names are opened exactly as given, so a file written under another
// spelling of a template's name (a path, ".\HELP.SV") is the same file:
// only dropping every kept copy is sure to drop the right one.
#ifndef KRV_SERVER_KEPT_FILES_H_
#define KRV_SERVER_KEPT_FILES_H_

#include <memory>
#include <string>

#include "server/run_files.h"

// The lines of the template `name` as the text reader gives them, read the
// first time the run uses it: 0, or the errno of the open that failed. A
// failure is not kept, so every use of a missing template fails.
[[nodiscard]] int KeptTemplate(RunFiles& files, const std::string& name,
                               std::shared_ptr<const TemplateLines>& lines);

// Forgets the kept templates and the register's index; their next use
// reads the files again. An invoice being written keeps its own template.
void DropKeptFiles(RunFiles& files);

#endif  // KRV_SERVER_KEPT_FILES_H_
