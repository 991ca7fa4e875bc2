/*
 * Rounds the range inward to whole 2 MiB pages and asks madvise to back them with huge pages.
 */
#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace {
constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
}  // namespace

void MemAdviseLargePages(void* p, size_t bytes) {
  const uintptr_t from = reinterpret_cast<uintptr_t>(p);
  const uintptr_t start = (from + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t end = (from + bytes) & ~(kLargePage - 1);
  // The range holds no whole large page, so there is nothing to advise.
  if (end <= start) return;
  madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}
