#include "base/huge_pages.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace keldary {

void prefer_huge_pages(const void* data, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    // Below this the allocator serves blocks from its own heaps, shared with
    // other allocations; the advice is for the large blocks it maps alone.
    constexpr size_t kLeast = size_t(8) << 20;
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    if (!data || bytes < kLeast) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
    // A refusal (no huge pages in this system) leaves ordinary pages.
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace keldary
