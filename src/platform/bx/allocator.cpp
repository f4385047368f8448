/*
 * Serves allocation, resizing and freeing through one realloc entry point. Natural alignments go
 * straight to the C heap, while larger powers of two get a padded block with a header. The path is
 * chosen from align alone, so a block must keep its alignment for life.
 */
#include "bx/allocator.h"

#include <cstdlib>
#include <cstring>

namespace bx {

namespace {

// Over-aligned blocks keep, just below the user pointer, the raw block and the user size.
struct AlignedHeader {
    void* raw;
    size_t size;
};

void* alignedAlloc(size_t size, size_t align) {
    const size_t extra = align + sizeof(AlignedHeader);
    if (size > SIZE_MAX - extra) {
        return nullptr;
    }
    void* raw = ::malloc(size + extra);
    if (raw == nullptr) {
        return nullptr;
    }
    // With a 16-byte header, align 64 and raw 0x1010, the sum 0x105F is masked to 0x1040, and the
    // header sits at 0x1030.
    uintptr_t user = (uintptr_t(raw) + sizeof(AlignedHeader) + align - 1) & ~uintptr_t(align - 1);
    AlignedHeader* header = reinterpret_cast<AlignedHeader*>(user) - 1;
    header->raw = raw;
    header->size = size;
    return reinterpret_cast<void*>(user);
}

AlignedHeader* headerOf(void* ptr) {
    return static_cast<AlignedHeader*>(ptr) - 1;
}

} // namespace

void* DefaultAllocator::realloc(void* ptr, size_t size, size_t align, const char*, uint32_t) {
    // Alignments that are not a power of two are taken as natural.
    const bool overAligned = align > kNaturalAlignment && (align & (align - 1)) == 0;
    if (!overAligned) {
        if (size == 0) {
            ::free(ptr);
            return nullptr;
        }
        return ::realloc(ptr, size);
    }
    if (size == 0) {
        if (ptr != nullptr) {
            ::free(headerOf(ptr)->raw);
        }
        return nullptr;
    }
    // An over-aligned resize always moves; when it fails, the old block stays valid.
    void* fresh = alignedAlloc(size, align);
    if (fresh != nullptr && ptr != nullptr) {
        AlignedHeader* old = headerOf(ptr);
        memcpy(fresh, ptr, old->size < size ? old->size : size);
        ::free(old->raw);
    }
    return fresh;
}

AllocatorI* getDefaultAllocator() {
    static DefaultAllocator sAllocator;
    return &sAllocator;
}

} // namespace bx
