// The server's rule for a failure no caller handles: the run ends.
#include "server/or_fail.h"

#include "platform/run_end.h"
#include "platform/whole_files.h"

namespace krv {

void OrFail(int err, std::string_view what, std::string_view file) {
  if (err != 0) EndWithFailure(err, what, file);
}

void DeleteOrFail(const std::string& name) {
  OrFail(platform::DeleteFile(name), "cannot delete", name);
}

void EndWithFailure(int err, std::string_view what, std::string_view file) {
  platform::Fail(err, what, file);
}

void EndWithCause(int code, std::string_view situation) {
  platform::RecordEndCause(situation);
  platform::EndRun(code);
}

}  // namespace krv
