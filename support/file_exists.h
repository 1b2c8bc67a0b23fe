// Whether a file exists for the system, as every program tests it before it
// reads or writes one of the station's files.
#ifndef KRV_SUPPORT_FILE_EXISTS_H_
#define KRV_SUPPORT_FILE_EXISTS_H_

#include <string>

#include "platform/whole_files.h"

namespace krv {

// True when `name` opens for reading and writing (a read-only file, a
// directory, or the empty name give false). Leaves no error pending.
inline bool FileExists(const std::string& name) {
  return !name.empty() && platform::FileOpensReadWrite(name);
}

}  // namespace krv

#endif  // KRV_SUPPORT_FILE_EXISTS_H_
