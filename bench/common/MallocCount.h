#pragma once
// Counts heap allocations (glibc), to show what the per-frame paths allocate. Per thread and not atomic, so
// counting costs next to nothing; the benchmarks read the calling thread's count. This defines malloc: include it
// in one source file of a benchmark program.

#include <cstddef>

extern "C" void* __libc_malloc(size_t);
static thread_local long tMallocs = 0;
extern "C" void* malloc(size_t n) {
    ++tMallocs;
    return __libc_malloc(n);
}
