// Random bytes through getrandom(2); see random.h.
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/retrying_io.h"
#include "platform/run_end.h"

namespace platform {

int FillRandom(void* bytes, std::size_t size) {
  auto* out = static_cast<unsigned char*>(bytes);
  // A request above 256 bytes may be cut short by a signal: go on from
  // where it stopped, after a break key has had its say.
  std::size_t done = 0;
  return MoveAll(size, done, [&](std::size_t at) { return ::getrandom(out + at, size - at, 0); });
}

int ReadRandomBytes(std::size_t count, std::string& bytes) {
  CheckBreak();
  bytes.assign(count, '\0');
  const int err = FillRandom(bytes.data(), count);
  if (err != 0) bytes.clear();
  return err;
}

}  // namespace platform
