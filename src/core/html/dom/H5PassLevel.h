#pragma once
// One level of an element pass (style sheets, styles, layout, update, animation step, paint, dirty marks) entered
// from its parent's: on a stack segment when the thread's stack runs low, and bounded in depth whatever built the
// tree. A refused level is not entered: the elements below it are left as they were, and the pass logs one error.

#include <type_traits>

#include "common/private/StackSegment.h"

namespace tovri {

// The levels the element passes of a thread may nest, as the layout kit bounds its own.
constexpr int kMaxPassDepth = 100000;

class H5PassLevel {
public:
    H5PassLevel();
    ~H5PassLevel();
    H5PassLevel(const H5PassLevel&) = delete;
    H5PassLevel& operator=(const H5PassLevel&) = delete;
    bool entered() const { return mEntered; }
    // Logs the first refusal of the outermost pass under way.
    static void refused(bool tooDeep);
    // The levels under way on the calling thread.
    static int depth();

private:
    bool mEntered;
};

// Runs f() one level deeper; a refused level answers a value-initialised result.
template <typename F> auto hf_passLevel(F&& f) -> decltype(f()) {
    using R = decltype(f());
    H5PassLevel level;
    if constexpr (std::is_void_v<R>) {
        if (level.entered() && !stackseg::tryCall(f))
            H5PassLevel::refused(false);
    } else {
        R result{};
        if (level.entered() && !stackseg::tryCall([&] { result = f(); }))
            H5PassLevel::refused(false);
        return result;
    }
}

} // namespace tovri
