// The failing directory reads: opendir and readdir of the test program are
// defined here, in front of the C library's, and pass every call the fault
// does not name on to the next definition (the library's, or a
// sanitizer's in front of it).
#include "testkit/dir_fault.h"

#include <dirent.h>
#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace {

struct Armed {
  bool on = false;
  std::string path;
  int openError = 0;
  int readError = 0;
  DIR* opened = nullptr;  // the folder opened whose read fails
};

Armed& Fault() {
  static Armed armed;
  return armed;
}

template <typename Function>
Function Next(const char* name) {
  void* next = ::dlsym(RTLD_NEXT, name);
  if (next == nullptr) std::abort();
  return reinterpret_cast<Function>(next);
}

}  // namespace

extern "C" DIR* opendir(const char* name) {
  static const auto next = Next<DIR* (*)(const char*)>("opendir");
  Armed& fault = Fault();
  if (!fault.on || fault.path != name) return next(name);
  if (fault.openError != 0) {
    errno = fault.openError;
    return nullptr;
  }
  fault.opened = next(name);
  return fault.opened;
}

extern "C" dirent* readdir(DIR* dir) {
  static const auto next = Next<dirent* (*)(DIR*)>("readdir");
  Armed& fault = Fault();
  if (fault.on && fault.opened != nullptr && dir == fault.opened && fault.readError != 0) {
    errno = fault.readError;
    return nullptr;
  }
  return next(dir);
}

namespace krv::testkit {

DirectoryFault::DirectoryFault(std::string path, int openError, int readError) {
  Fault() = Armed{true, std::move(path), openError, readError, nullptr};
}

DirectoryFault::~DirectoryFault() {
  Fault() = Armed{};
}

}  // namespace krv::testkit
