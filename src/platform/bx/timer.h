#pragma once

#include <cstdint>

namespace bx {

// Monotonic high-resolution counter, in ticks of getHPFrequency per second.
int64_t getHPCounter();
int64_t getHPFrequency();

} // namespace bx
