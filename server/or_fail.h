// The server's rule for a file operation whose failure no caller handles:
// the run ends at once with the failure's errno (through platform::Fail,
// which runs the exit handler and its failure report).
#ifndef KRV_SERVER_OR_FAIL_H_
#define KRV_SERVER_OR_FAIL_H_

#include <string>

// Ends the run with `err` unless it is 0: OrFail(file.Open(name)).
void OrFail(int err);

// Deletes the named file or ends the run with the errno of the failure.
void DeleteOrFail(const std::string& name);

#endif  // KRV_SERVER_OR_FAIL_H_
