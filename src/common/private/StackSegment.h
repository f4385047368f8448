#pragma once
// Recursion over trees of any depth on a thread of any stack size: a walk that finds its stack running low goes on
// on a segment of its own (mapped memory with a guard page, same thread, so thread-locals stay) and returns to the
// thread's stack when that call is done. Each thread keeps one spare segment.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace stackseg {

// The room a walk keeps on its stack before it takes a new segment.
constexpr size_t kReserve = 96 * 1024;

// Bytes left below the caller's frame on the stack it runs on (the thread's own or a segment).
size_t remaining();

// Runs fn(arg) on a new segment; false, with fn not run, when no segment could be mapped. An exception leaving fn
// is carried back across the switch and thrown again here.
bool runOnSegment(void (*fn)(void*), void* arg);

// Runs f() where it stands when at least kReserve bytes are left, else on a new segment; false, with f not run,
// when it needed a segment and none could be had.
template <typename F> bool tryCall(F&& f) {
    if (remaining() >= kReserve) {
        f();
        return true;
    }
    return runOnSegment([](void* p) { (*static_cast<std::remove_reference_t<F>*>(p))(); }, &f);
}

// As tryCall, answering f's result, or a value-initialised one when f could not run.
template <typename F> auto call(F&& f) -> decltype(f()) {
    using R = decltype(f());
    if constexpr (std::is_void_v<R>) {
        tryCall(f);
    } else {
        R result{};
        tryCall([&] { result = f(); });
        return result;
    }
}

// Whether the caller should continue on a new segment (fewer than kReserve bytes left).
inline bool low() {
    return remaining() < kReserve;
}

// Told of every switch on the thread making it: the usable bounds [low, high) of the segment entered or gone back
// to, or 0, 0 when back on the thread's own stack. Set once, before threads walk.
using SwitchHook = void (*)(uintptr_t low, uintptr_t high);
void setSwitchHook(SwitchHook hook);

// The bounds [low, high) of the segment the caller runs on; false on the thread's own stack.
bool currentSegment(uintptr_t* low, uintptr_t* high);

namespace testing {
// Makes every new segment fail to map, as when the address space is used up.
void setMappingFails(bool fails);
// Makes the thread stack's bounds unknown to the thread library, as without /proc, and forgets what the calling
// thread worked out.
void setNoProc(bool noProc);
// Look-ups of the thread stack's bounds made on the calling thread.
int boundsLookups();
} // namespace testing

} // namespace stackseg
