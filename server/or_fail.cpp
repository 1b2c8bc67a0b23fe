// The server's rule for a failure no caller handles: the run ends.
#include "server/or_fail.h"

#include "platform/files.h"
#include "platform/run_end.h"

void OrFail(int err) {
  if (err != 0) platform::Fail(err);
}

void DeleteOrFail(const std::string& name) {
  OrFail(platform::DeleteFile(name));
}
