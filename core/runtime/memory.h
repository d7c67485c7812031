#pragma once

// Handing freed heap memory back to the system. The allocator keeps the
// pages that a large operation (an export of the whole history, a backup
// import) has freed, for reuse; a program that runs all day gives them back
// once such an operation is over.

namespace sv::core::runtime {

// Returns the free memory of the heap to the system where the C library
// can (glibc's malloc_trim, the C runtime's _heapmin); elsewhere nothing.
void release_free_memory();

}  // namespace sv::core::runtime
