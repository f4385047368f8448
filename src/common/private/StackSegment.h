#pragma once
// Recursion over trees of any depth on a thread of any stack size: a walk that finds its stack running low goes on
// on a segment of its own (mapped memory with a guard page, same thread, so thread-locals stay) and returns to the
// thread's stack when that call is done. Each thread keeps one spare segment.

#include <cstddef>
#include <type_traits>
#include <utility>

namespace stackseg {

// The room a walk keeps on its stack before it takes a new segment.
constexpr size_t kReserve = 96 * 1024;

// Bytes left below the caller's frame on the stack it runs on (the thread's own or a segment).
size_t remaining();

// Runs fn(arg) on a new segment.
void runOnSegment(void (*fn)(void*), void* arg);

// Runs f() where it stands when at least kReserve bytes are left, else on a new segment; answers f's result.
template <typename F> auto call(F&& f) -> decltype(f()) {
    if (remaining() >= kReserve)
        return f();
    using R = decltype(f());
    if constexpr (std::is_void_v<R>) {
        runOnSegment([](void* p) { (*static_cast<std::remove_reference_t<F>*>(p))(); }, &f);
    } else {
        struct Box {
            std::remove_reference_t<F>* f;
            R result;
        } box{&f, R()};
        runOnSegment(
            [](void* p) {
                Box* b = static_cast<Box*>(p);
                b->result = (*b->f)();
            },
            &box);
        return box.result;
    }
}

// Whether the caller should continue on a new segment (fewer than kReserve bytes left).
inline bool low() {
    return remaining() < kReserve;
}

} // namespace stackseg
