// The server's rule for a failure no caller handles: the run ends at once,
// and every end names its cause (through platform::Fail or
// platform::RecordEndCause, then the exit handler and its failure report).
#ifndef KRV_SERVER_OR_FAIL_H_
#define KRV_SERVER_OR_FAIL_H_

#include <string>
#include <string_view>

namespace krv {

// Ends the run with `err` unless it is 0, naming what failed and the file:
// OrFail(file.Open(name), "cannot open the template", name).
void OrFail(int err, std::string_view what, std::string_view file);

// Deletes the named file or ends the run with the errno of the failure.
void DeleteOrFail(const std::string& name);

// Ends the run with the errno `err`, naming what failed and the file.
[[noreturn]] void EndWithFailure(int err, std::string_view what, std::string_view file);

// Ends the run with one of the server's own codes; `situation` is the cause
// the operator is told.
[[noreturn]] void EndWithCause(int code, std::string_view situation);

}  // namespace krv

#endif  // KRV_SERVER_OR_FAIL_H_
