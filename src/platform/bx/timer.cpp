#include "bx/timer.h"

#include <ctime>

namespace bx {

int64_t getHPCounter() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t getHPFrequency() {
    return 1000000000;
}

} // namespace bx
