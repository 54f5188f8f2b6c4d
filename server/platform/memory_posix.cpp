#include "platform.h"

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

}  // namespace platform
