// Zeroed memory for a large table that lives for a run.
#ifndef KRV_PLATFORM_TABLE_MEMORY_H_
#define KRV_PLATFORM_TABLE_MEMORY_H_

#include <cstddef>

namespace platform {

// Gives `size` bytes of zeroed memory, or null when the system has none.
// A table of 2 MiB and more is mapped on its own and the system is asked to
// back it with huge pages where it can (transparent huge pages in
// "madvise" mode): a table of 18 MiB then costs nine page faults instead
// of some 4,600, each zeroing its page once. Where the system declines,
// the memory is the same, only slower to touch first. Smaller tables come
// from the ordinary allocator.
void* AllocateTable(std::size_t size);

// Frees what AllocateTable gave for `size` bytes (null: nothing).
void FreeTable(void* table, std::size_t size);

}  // namespace platform

#endif  // KRV_PLATFORM_TABLE_MEMORY_H_
