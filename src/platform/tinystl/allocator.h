#pragma once

#include <cstddef>
#include <cstdlib>

namespace tinystl {

// Allocator policy of the containers: two static functions. The engine passes its own
// (Qallocator) with the same shape; this default goes straight to malloc/free.
struct allocator {
    static void* static_allocate(size_t bytes) { return ::malloc(bytes); }
    static void static_deallocate(void* ptr, size_t /*bytes*/) { ::free(ptr); }
};

} // namespace tinystl
