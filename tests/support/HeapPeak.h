#pragma once
// The peak of live heap bytes while a piece of code runs, counted through the sanitizer's allocation hooks
// (every malloc/new of the process, libraries included). Only sanitizer builds have the hooks: available()
// answers false elsewhere.

#include <atomic>
#include <cstddef>
#include <cstdint>

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*)) __attribute__((weak));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void*) __attribute__((weak));

namespace heappeak {

struct Counters {
    std::atomic<bool> on{false};
    std::atomic<int64_t> live{0};
    std::atomic<int64_t> peak{0};
};

inline Counters& counters() {
    static Counters c;
    return c;
}

inline void onMalloc(const volatile void*, size_t size) {
    Counters& c = counters();
    if (!c.on.load(std::memory_order_relaxed)) {
        return;
    }
    const int64_t now = c.live.fetch_add(int64_t(size)) + int64_t(size);
    int64_t peak = c.peak.load();
    while (now > peak && !c.peak.compare_exchange_weak(peak, now)) {
    }
}

inline void onFree(const volatile void* p) {
    Counters& c = counters();
    if (p != nullptr && c.on.load(std::memory_order_relaxed)) {
        c.live.fetch_sub(int64_t(__sanitizer_get_allocated_size(p)));
    }
}

inline bool available() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                  __sanitizer_get_allocated_size != nullptr &&
                                  __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    return installed;
}

// Runs f and answers the highest number of bytes allocated by anyone at once above the level at its start
// (frees of blocks allocated before the start may lower the level; the peak never goes below 0).
template <typename F>
int64_t measure(F&& f) {
    Counters& c = counters();
    available();
    c.live = 0;
    c.peak = 0;
    c.on = true;
    f();
    c.on = false;
    return c.peak.load();
}

} // namespace heappeak
