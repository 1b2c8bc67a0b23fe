// Directory reads that fail, for tests of the code linked into the test
// program: while a DirectoryFault lives, opening the one folder it names
// fails with its errno, or reading that folder's entries does. Calls for
// every other folder go to the system as usual. Built programs started by
// a test are not affected.
#ifndef KRV_TESTKIT_DIR_FAULT_H_
#define KRV_TESTKIT_DIR_FAULT_H_

#include <string>

namespace krv::testkit {

class DirectoryFault {
 public:
  // opendir(`path`, exactly as the code passes it) fails with `openError`;
  // with `openError` 0 the open succeeds and its first readdir fails with
  // `readError` instead.
  DirectoryFault(std::string path, int openError, int readError = 0);
  ~DirectoryFault();
  DirectoryFault(const DirectoryFault&) = delete;
  DirectoryFault& operator=(const DirectoryFault&) = delete;
};

}  // namespace krv::testkit

#endif  // KRV_TESTKIT_DIR_FAULT_H_
