// How QORMEDIT ends: by its own decision (Q, the end of the input, the
// refused delete), or on a failure that no command handles, which ends the
// run with the failure's errno and names its cause.
//
// Every end other than one by decision tells the operator on standard error
// what ended it, as "qormedit: cannot create the user register: USER.SV:
// Permission denied (exit code 13)"; a failure also prints the fatal error
// report "QORMEDIT: fatal error 13 (Permission denied)" on the console (on
// standard error when standard output is what failed).
#ifndef KRV_ADMIN_EDITOR_END_H_
#define KRV_ADMIN_EDITOR_END_H_

#include <string_view>

namespace krv {

// Installs the exit handler that reports every end not chosen by the editor.
void InstallEditorExitHandler();

// Ends the run with `err` unless it is 0, naming what failed and the file:
// EndOnFailure(copy.Create(name), "cannot create the new register", name).
void EndOnFailure(int err, std::string_view what, std::string_view file);

// Ends the run with `code`, by the editor's own decision: no report.
[[noreturn]] void EndByChoice(int code);

}  // namespace krv

#endif  // KRV_ADMIN_EDITOR_END_H_
