// Random bytes from the system's own source (the one behind /dev/urandom):
// unpredictable to anyone outside the process, fit for secrets and for
// keying a table whose keys come from outside. Blocks only while the system
// has not yet gathered its first entropy after boot.
#ifndef KRV_PLATFORM_RANDOM_H_
#define KRV_PLATFORM_RANDOM_H_

#include <cstddef>
#include <string>

namespace platform {

// Fills the `size` bytes at `bytes`: 0, or the errno of the failure, with
// the bytes then unspecified.
[[nodiscard]] int FillRandom(void* bytes, std::size_t size);

// `count` random bytes into `bytes`: 0, or the errno of the failure, after
// which `bytes` is empty.
[[nodiscard]] int ReadRandomBytes(std::size_t count, std::string& bytes);

}  // namespace platform

#endif  // KRV_PLATFORM_RANDOM_H_
