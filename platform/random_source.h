// The system's random source.
#ifndef KRV_PLATFORM_RANDOM_SOURCE_H_
#define KRV_PLATFORM_RANDOM_SOURCE_H_

#include <cstddef>

namespace platform {

// Fills `size` bytes at `bytes` from the kernel's random source (the one
// behind /dev/urandom): 0, or the errno of the failure, with the bytes then
// unspecified. Unpredictable to anyone outside the process, so fit to key
// a table whose keys come from outside (not a source of secrets for
// cryptography: nothing here needs one). Blocks only while the system has
// not yet gathered its first entropy after boot.
[[nodiscard]] int FillRandom(void* bytes, std::size_t size);

}  // namespace platform

#endif  // KRV_PLATFORM_RANDOM_SOURCE_H_
