#include "common/private/StackSegment.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define TW_STACKSEG_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TW_STACKSEG_ASAN 1
#endif
#endif
#ifdef TW_STACKSEG_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace stackseg {

namespace {

// A segment's size: a few thousand tree levels of the deepest walk.
constexpr size_t kSegmentBytes = size_t(4) << 20;

// The lowest usable address of the stack the thread runs on now; 0 until worked out for the thread's own stack.
thread_local uintptr_t tLow = 0;
// One segment kept for the thread's next deep walk, unmapped when the thread ends.
struct Spare {
    void* base = nullptr;
    ~Spare() {
        if (base)
            munmap(base, kSegmentBytes);
    }
};
thread_local Spare tSpare;

uintptr_t threadStackLow() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return 0;
    void* addr = nullptr;
    size_t size = 0;
    size_t guard = 0;
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
    return uintptr_t(addr) + guard;
}

struct Call {
    void (*fn)(void*);
    void* arg;
    ucontext_t back;
#ifdef TW_STACKSEG_ASAN
    void* fake = nullptr;
    const void* backBottom = nullptr;
    size_t backSize = 0;
#endif
};

void trampoline(unsigned int hi, unsigned int lo) {
    Call* c = reinterpret_cast<Call*>((uintptr_t(hi) << 32) | uintptr_t(lo));
#ifdef TW_STACKSEG_ASAN
    __sanitizer_finish_switch_fiber(nullptr, &c->backBottom, &c->backSize);
#endif
    c->fn(c->arg);
#ifdef TW_STACKSEG_ASAN
    __sanitizer_start_switch_fiber(nullptr, c->backBottom, c->backSize);
#endif
}

} // namespace

size_t remaining() {
    if (tLow == 0)
        tLow = threadStackLow();
    const uintptr_t here = uintptr_t(__builtin_frame_address(0));
    return here > tLow ? size_t(here - tLow) : 0;
}

void runOnSegment(void (*fn)(void*), void* arg) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void* base = tSpare.base;
    tSpare.base = nullptr;
    if (!base) {
        base = mmap(nullptr, kSegmentBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED) {
            // No memory for a segment: the walk goes on where it is (what it did before segments).
            std::fprintf(stderr, "stack segment: no memory for a new segment\n");
            fn(arg);
            return;
        }
        // The guard page at the low end turns an overrun into a fault.
        mprotect(base, page, PROT_NONE);
    }
    Call call{fn, arg, {}};
    ucontext_t ctx;
    getcontext(&ctx);
    ctx.uc_stack.ss_sp = static_cast<char*>(base) + page;
    ctx.uc_stack.ss_size = kSegmentBytes - page;
    ctx.uc_link = &call.back;
    const uintptr_t p = uintptr_t(&call);
    makecontext(&ctx, reinterpret_cast<void (*)()>(trampoline), 2, unsigned(p >> 32), unsigned(p & 0xffffffffu));
    remaining();
    const uintptr_t savedLow = tLow;
    tLow = uintptr_t(base) + page;
#ifdef TW_STACKSEG_ASAN
    __sanitizer_start_switch_fiber(&call.fake, ctx.uc_stack.ss_sp, ctx.uc_stack.ss_size);
#endif
    swapcontext(&call.back, &ctx);
#ifdef TW_STACKSEG_ASAN
    __sanitizer_finish_switch_fiber(call.fake, nullptr, nullptr);
#endif
    tLow = savedLow;
    if (!tSpare.base) {
        // Kept without the pages the walk touched.
        madvise(static_cast<char*>(base) + page, kSegmentBytes - page, MADV_DONTNEED);
        tSpare.base = base;
    } else {
        munmap(base, kSegmentBytes);
    }
}

} // namespace stackseg
