/*
 * Puts the engine's allocations on the C heap, so string copies too are released with Free.
 */
#include "common/private/Memory.h"

#include <cstdlib>
#include <cstring>

namespace tovri {
namespace memory {

void* Malloc(size_t size) {
    return ::malloc(size);
}

void Free(void* p) {
    ::free(p);
}

void* Realloc(void* p, size_t size) {
    return ::realloc(p, size);
}

char* StrDup(const char* text) {
    return ::strdup(text);
}

char* StrNDup(const char* text, size_t n) {
    char* p = static_cast<char*>(::malloc(n + 1));
    if (!p)
        return nullptr;
    // Does not stop at a zero byte, so text must have n readable bytes.
    memcpy(p, text, n);
    p[n] = 0;
    return p;
}

} // namespace memory
} // namespace tovri
