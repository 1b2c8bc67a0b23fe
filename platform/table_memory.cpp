// Zeroed table memory; see table_memory.h.
#include "platform/table_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace platform {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// From this size on a table is mapped on its own, rounded up to whole huge
// pages: at most half of the last one is spare.
constexpr std::size_t kOwnMapping = kHugePage / 2;

bool MappedOnItsOwn(std::size_t size) {
  return size >= kOwnMapping;
}

}  // namespace

void* AllocateTable(std::size_t size) {
  if (!MappedOnItsOwn(size)) return std::calloc(1, size == 0 ? 1 : size);
  // Mapped with a huge page's room to spare, so that the table can start on
  // a huge-page boundary; the spare ends are given back at once.
  const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  const std::size_t mapped = rounded + kHugePage;
  void* base = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(base);
  const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) ::munmap(base, aligned - start);
  const std::uintptr_t end = start + mapped;
  if (end > aligned + rounded) {
    ::munmap(reinterpret_cast<void*>(aligned + rounded), end - (aligned + rounded));
  }
  void* table = reinterpret_cast<void*>(aligned);
  // Only advice: a system without huge pages gives ordinary ones.
  (void)::madvise(table, rounded, MADV_HUGEPAGE);
  return table;
}

void FreeTable(void* table, std::size_t size) {
  if (table == nullptr) return;
  if (!MappedOnItsOwn(size)) {
    std::free(table);
    return;
  }
  const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  ::munmap(table, rounded);
}

}  // namespace platform
