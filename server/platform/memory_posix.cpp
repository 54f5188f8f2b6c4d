#include "platform.h"

#include <sys/mman.h>

#include <cstdint>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

void returnFreedMemoryPromptly() {
#if defined(__GLIBC__)
    // glibc raises its threshold for mapping a block of its own each time such
    // a block is freed, so after the first large buffer (the file read at
    // start-up, a state reply) every later one comes from the heap and its
    // room stays with the process. A fixed threshold keeps every large buffer
    // in a mapping of its own that goes back to the system when freed.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

void preferLargePages(const char* start, std::size_t size) {
#if defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t unit = std::uintptr_t{2} << 20;
    const auto from = (reinterpret_cast<std::uintptr_t>(start) + unit - 1) & ~(unit - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(start) + size) & ~(unit - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)start;
    (void)size;
#endif
}

}  // namespace platform
