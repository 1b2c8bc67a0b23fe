// Random bytes from the system's own source, for secrets.
#ifndef KRV_PLATFORM_RANDOM_H_
#define KRV_PLATFORM_RANDOM_H_

#include <cstddef>
#include <string>

namespace platform {

// Fills `bytes` with `count` bytes from the kernel's random source
// (getrandom), waiting once at boot until that source is seeded. 0 or the
// errno of the failure, after which `bytes` is empty.
[[nodiscard]] int ReadRandomBytes(std::size_t count, std::string& bytes);

}  // namespace platform

#endif  // KRV_PLATFORM_RANDOM_H_
