#include "common/private/StackSegment.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#if !defined(__x86_64__) && !defined(__aarch64__)
#include <ucontext.h>
#endif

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

// The highest address of the main thread's stack in use at start-up (set by the dynamic loader).
extern "C" void* __libc_stack_end;

// Calls fn(arg) with the stack pointer at top and comes back to the caller's stack: no signal mask, no saved
// context, as the call is strictly nested. Local to this object.
extern "C" void tw_stackseg_enter(void* arg, void (*fn)(void*), void* top);
#if defined(__x86_64__)
asm(R"(
    .text
    .p2align 4
    .type tw_stackseg_enter, @function
tw_stackseg_enter:
    .cfi_startproc
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, %rbp
    .cfi_def_cfa_register %rbp
    movq %rdx, %rsp
    callq *%rsi
    movq %rbp, %rsp
    popq %rbp
    .cfi_def_cfa %rsp, 8
    retq
    .cfi_endproc
    .size tw_stackseg_enter, .-tw_stackseg_enter
)");
#elif defined(__aarch64__)
asm(R"(
    .text
    .p2align 2
    .type tw_stackseg_enter, %function
tw_stackseg_enter:
    .cfi_startproc
    stp x29, x30, [sp, #-16]!
    .cfi_def_cfa_offset 16
    .cfi_offset x29, -16
    .cfi_offset x30, -8
    mov x29, sp
    .cfi_def_cfa_register x29
    mov sp, x2
    blr x1
    mov sp, x29
    .cfi_def_cfa_register sp
    ldp x29, x30, [sp], #16
    .cfi_def_cfa_offset 0
    .cfi_restore x29
    .cfi_restore x30
    ret
    .cfi_endproc
    .size tw_stackseg_enter, .-tw_stackseg_enter
)");
#endif

namespace stackseg {

namespace {

// A segment's size: a few thousand tree levels of the deepest walk.
constexpr size_t kSegmentBytes = size_t(4) << 20;
// The top of a kept segment whose pages stay with it: a walk that went no deeper costs no page release.
constexpr size_t kKeptPages = size_t(256) << 10;

std::atomic<SwitchHook> gHook{nullptr};
std::atomic<bool> gMappingFails{false};
std::atomic<bool> gNoProc{false};

// The lowest usable address of the stack the thread runs on now; 0 until worked out for the thread's own stack.
thread_local uintptr_t tLow = 0;
// The top of the segment the thread runs on; 0 on its own stack.
thread_local uintptr_t tHigh = 0;
// The lowest frame seen on the current segment.
thread_local uintptr_t tLowWater = 0;
thread_local int tLookups = 0;

// One segment kept for the thread's next deep walk. Plain thread-locals: a walk after the thread's destructors
// (a key destructor, an exit handler) finds them cleared and keeps no spare.
thread_local void* tSpare = nullptr;
thread_local bool tSpareGone = false;
struct SpareOwner {
    bool armed = false;
    ~SpareOwner() {
        if (tSpare)
            munmap(tSpare, kSegmentBytes);
        tSpare = nullptr;
        tSpareGone = true;
    }
};
thread_local SpareOwner tSpareOwner;

bool isMainThread() {
    return pid_t(syscall(SYS_gettid)) == getpid();
}

uintptr_t threadStackLow() {
    ++tLookups;
    pthread_attr_t attr;
    // The main thread's bounds come from /proc.
    if (!(gNoProc.load(std::memory_order_relaxed) && isMainThread()) &&
        pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* addr = nullptr;
        size_t size = 0;
        size_t guard = 0;
        pthread_attr_getstack(&attr, &addr, &size);
        pthread_attr_getguardsize(&attr, &guard);
        pthread_attr_destroy(&attr);
        if (addr && size)
            return uintptr_t(addr) + guard;
    }
    // The stack may grow to its limit below the top; the arguments and environment above the recorded top take at
    // most a quarter of the limit.
    size_t limit = size_t(8) << 20;
    struct rlimit rl;
    if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur > 0)
        limit = size_t(rl.rlim_cur);
    const uintptr_t here = uintptr_t(__builtin_frame_address(0));
    uintptr_t top = isMainThread() ? uintptr_t(__libc_stack_end) : here;
    if (top < here)
        top = here;
    const size_t usable = limit - limit / 4;
    return top > usable ? top - usable : 1;
}

struct Call {
    void (*fn)(void*);
    void* arg;
    std::exception_ptr error;
#ifdef TW_STACKSEG_ASAN
    void* fake = nullptr;
    const void* backBottom = nullptr;
    size_t backSize = 0;
#endif
};

// Runs on the segment; nothing unwinds past it.
void onSegment(void* p) {
    Call* c = static_cast<Call*>(p);
#ifdef TW_STACKSEG_ASAN
    __sanitizer_finish_switch_fiber(nullptr, &c->backBottom, &c->backSize);
#endif
    try {
        c->fn(c->arg);
    } catch (...) {
        c->error = std::current_exception();
    }
#ifdef TW_STACKSEG_ASAN
    __sanitizer_start_switch_fiber(nullptr, c->backBottom, c->backSize);
#endif
}

#if !defined(__x86_64__) && !defined(__aarch64__)
void trampoline(unsigned int hi, unsigned int lo) {
    onSegment(reinterpret_cast<Call*>((uintptr_t(hi) << 32) | uintptr_t(lo)));
}
#endif

void enter(Call& call, uintptr_t low, uintptr_t high) {
#ifdef TW_STACKSEG_ASAN
    __sanitizer_start_switch_fiber(&call.fake, reinterpret_cast<void*>(low), high - low);
#endif
#if defined(__x86_64__) || defined(__aarch64__)
    tw_stackseg_enter(&call, &onSegment, reinterpret_cast<void*>(high));
#else
    ucontext_t back;
    ucontext_t ctx;
    getcontext(&ctx);
    ctx.uc_stack.ss_sp = reinterpret_cast<void*>(low);
    ctx.uc_stack.ss_size = high - low;
    ctx.uc_link = &back;
    const uintptr_t p = uintptr_t(&call);
    makecontext(&ctx, reinterpret_cast<void (*)()>(trampoline), 2, unsigned(p >> 32), unsigned(p & 0xffffffffu));
    swapcontext(&back, &ctx);
#endif
#ifdef TW_STACKSEG_ASAN
    __sanitizer_finish_switch_fiber(call.fake, nullptr, nullptr);
#endif
}

} // namespace

size_t remaining() {
    if (tLow == 0)
        tLow = threadStackLow();
    const uintptr_t here = uintptr_t(__builtin_frame_address(0));
    if (here < tLowWater)
        tLowWater = here;
    return here > tLow ? size_t(here - tLow) : 0;
}

bool runOnSegment(void (*fn)(void*), void* arg) {
    remaining();
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void* base = tSpare;
    tSpare = nullptr;
    if (!base) {
        base = gMappingFails.load(std::memory_order_relaxed) ? MAP_FAILED
                                                             : mmap(nullptr, kSegmentBytes, PROT_READ | PROT_WRITE,
                                                                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED)
            return false;
        // The guard page at the low end turns an overrun into a fault.
        mprotect(base, page, PROT_NONE);
    }
    const uintptr_t low = uintptr_t(base) + page;
    const uintptr_t high = uintptr_t(base) + kSegmentBytes;
    const uintptr_t savedLow = tLow, savedHigh = tHigh, savedLowWater = tLowWater;
    tLow = low;
    tHigh = high;
    tLowWater = high;
    const SwitchHook hook = gHook.load(std::memory_order_acquire);
    if (hook)
        hook(low, high);
    Call call{fn, arg, nullptr};
    enter(call, low, high);
    const uintptr_t deepest = tLowWater;
    tLow = savedLow;
    tHigh = savedHigh;
    tLowWater = savedLowWater;
    if (hook)
        hook(savedHigh ? savedLow : 0, savedHigh);
    if (!tSpare && !tSpareGone) {
        tSpareOwner.armed = true;
        // Kept without the pages a deep walk touched (a walk leaves less than kReserve below its last frame seen).
        if (deepest < high - kKeptPages + kReserve)
            madvise(reinterpret_cast<void*>(low), high - kKeptPages - low, MADV_DONTNEED);
        tSpare = base;
    } else {
        munmap(base, kSegmentBytes);
    }
    if (call.error)
        std::rethrow_exception(call.error);
    return true;
}

void setSwitchHook(SwitchHook hook) {
    gHook.store(hook, std::memory_order_release);
}

bool currentSegment(uintptr_t* low, uintptr_t* high) {
    if (!tHigh)
        return false;
    *low = tLow;
    *high = tHigh;
    return true;
}

namespace testing {

void setMappingFails(bool fails) {
    gMappingFails.store(fails, std::memory_order_relaxed);
}

void setNoProc(bool noProc) {
    gNoProc.store(noProc, std::memory_order_relaxed);
    if (!tHigh)
        tLow = 0;
    tLookups = 0;
}

int boundsLookups() {
    return tLookups;
}

} // namespace testing

} // namespace stackseg
