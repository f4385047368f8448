#pragma once
// Engine allocation entry points and the allocators of both container families.

#include <cstddef>
#include <new>

namespace tovri {
namespace memory {

void* Malloc(size_t size);
void Free(void* p);
void* Realloc(void* p, size_t size);
char* StrDup(const char* text);
// n + 1 bytes: the first n bytes of text and a terminating zero; null when allocation fails.
char* StrNDup(const char* text, size_t n);

} // namespace memory
} // namespace tovri

// Allocator policy of the tinystl containers and the engine string.
struct Qallocator {
    static void* static_allocate(size_t bytes) { return tovri::memory::Malloc(bytes); }
    static void static_deallocate(void* ptr, size_t /*bytes*/) { tovri::memory::Free(ptr); }
    // The first min(oldBytes, newBytes) bytes in a block of newBytes, often the same block; null on failure (the
    // old block then kept).
    static void* static_reallocate(void* ptr, size_t /*oldBytes*/, size_t newBytes) {
        return tovri::memory::Realloc(ptr, newBytes);
    }
};

// Allocator of the standard containers the engine uses.
template <typename T> struct TwAllocator {
    using value_type = T;

    TwAllocator() noexcept = default;
    template <typename U> TwAllocator(const TwAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        void* p = tovri::memory::Malloc(n * sizeof(T));
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept { tovri::memory::Free(p); }

    template <typename U> bool operator==(const TwAllocator<U>&) const noexcept { return true; }
    template <typename U> bool operator!=(const TwAllocator<U>&) const noexcept { return false; }
};
