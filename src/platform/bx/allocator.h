#pragma once

#include <cstddef>
#include <cstdint>

namespace bx {

// Natural alignment: what malloc guarantees. Larger alignments are served over-allocated.
constexpr size_t kNaturalAlignment = alignof(max_align_t);

// Allocator interface: one entry point that allocates (ptr null), resizes, or frees (size 0).
// A block must be freed and resized with the alignment it was allocated with.
struct AllocatorI {
    virtual ~AllocatorI() = default;
    virtual void* realloc(void* ptr, size_t size, size_t align, const char* filePath, uint32_t line) = 0;
};

// The kit's allocator over malloc/realloc/free.
class DefaultAllocator : public AllocatorI {
public:
    void* realloc(void* ptr, size_t size, size_t align, const char* filePath, uint32_t line) override;
};

// A process-wide DefaultAllocator.
AllocatorI* getDefaultAllocator();

inline void* alloc(AllocatorI* allocator, size_t size, size_t align = 0, const char* filePath = nullptr,
                   uint32_t line = 0) {
    return allocator->realloc(nullptr, size, align, filePath, line);
}

inline void free(AllocatorI* allocator, void* ptr, size_t align = 0, const char* filePath = nullptr,
                 uint32_t line = 0) {
    allocator->realloc(ptr, 0, align, filePath, line);
}

inline void* realloc(AllocatorI* allocator, void* ptr, size_t size, size_t align = 0, const char* filePath = nullptr,
                     uint32_t line = 0) {
    return allocator->realloc(ptr, size, align, filePath, line);
}

} // namespace bx
