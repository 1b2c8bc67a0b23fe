// What a run keeps of the station's files from one message to the next:
// the lines of each template, read on its first use, the register's index,
// the listings of the W and F commands and the names of the output
// directory that the reply numbering needs. Everything kept is dropped
// after anything of the run's own that may write any file: an upload, a
// command or the batch file the run starts. Names are opened exactly as
// given, so a file written under another spelling of a template's name (a
// path, ".\HELP.SV") is the same file: only dropping every kept copy is
// sure to drop the right one.
//
// The files the run makes or deletes itself (replies, held files, spool
// files mailed) are told apart by their folder: each drops the listing of
// its folder, and one in the station folder or in the folder that really
// holds a kept template (a link followed) drops the kept templates too; a
// deletion there also drops the register's index.
#ifndef KRV_SERVER_KEPT_FILES_H_
#define KRV_SERVER_KEPT_FILES_H_

#include <memory>
#include <string>

#include "server/run_files.h"

namespace krv {

// The lines of the template `name` as the text reader gives them, read the
// first time the run uses it: 0, or the errno of the open that failed. A
// failure is not kept, so every use of a missing template fails.
[[nodiscard]] int KeptTemplate(RunFiles& files, const std::string& name,
                               std::shared_ptr<const TemplateLines>& lines);

// Forgets everything kept; its next use reads the files again. An invoice
// being written keeps its own template.
void DropKeptFiles(RunFiles& files);

// A file the run itself made (a new name, never one replaced) or deleted.
enum class RunChange { kMade, kDeleted };
// Forgets what of the kept copies the change of the file `name` (a
// DOS-style path, as written or deleted) may have changed.
void NoteRunChange(RunFiles& files, const std::string& name, RunChange change);

}  // namespace krv

#endif  // KRV_SERVER_KEPT_FILES_H_
