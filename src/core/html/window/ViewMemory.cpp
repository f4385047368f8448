#include "core/html/window/ViewMemory.h"

namespace tovri {

const uint64_t ViewMemory::kNodeBytes = 1536;
const uint64_t ViewMemory::kTimerBytes = 192;

namespace {
// Room for the image budget's two 8192 x 8192 pictures (1 GiB with their drawing side's copies) and a large
// document beside them.
std::atomic<uint64_t> sBudget{uint64_t(2) << 30};
} // namespace

void ViewMemory::setBudget(uint64_t bytes) {
    sBudget.store(bytes, std::memory_order_relaxed);
}

uint64_t ViewMemory::budget() {
    return sBudget.load(std::memory_order_relaxed);
}

bool ViewMemory::wouldPass(uint64_t bytes) const {
    const uint64_t limit = budget();
    return limit != 0 && (bytes > limit || used() > limit - bytes);
}

bool ViewMemory::take(uint64_t bytes) {
    const uint64_t limit = budget();
    uint64_t now = mUsed.load(std::memory_order_relaxed);
    do {
        if (limit != 0 && (bytes > limit || now > limit - bytes))
            return false;
    } while (!mUsed.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed));
    return true;
}

void ViewMemory::give(uint64_t bytes) {
    uint64_t now = mUsed.load(std::memory_order_relaxed);
    while (!mUsed.compare_exchange_weak(now, bytes > now ? 0 : now - bytes, std::memory_order_relaxed)) {
    }
}

} // namespace tovri
