#include "platform.h"

namespace platform {

// The Windows heap gives blocks above half a megabyte their own virtual
// allocation and releases it when the block is freed: nothing to set.
void returnFreedMemoryPromptly() {}

void preferLargePages(const char*, std::size_t) {}

}  // namespace platform
