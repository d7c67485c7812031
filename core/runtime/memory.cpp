/*
 * Picks the heap-trimming call at compile time; other platforms compile to nothing.
 */
#include "core/runtime/memory.h"

#include <malloc.h>

namespace sv::core::runtime {

void release_free_memory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#elif defined(_WIN32)
  ::_heapmin();
#endif
}

}  // namespace sv::core::runtime
