#pragma once
// One view's memory budget: the bytes its nodes, response bodies, timers, canvases and decoded pictures hold,
// counted against one host setting. The window holds one reference and every holder of a charge another (a node
// may outlive its window); the count is atomic, so a charge given back on another thread stays exact.

#include <atomic>
#include <cstdint>

namespace tovri {

// The text a fragment refused by the budget leaves as its error.
inline constexpr const char kViewMemorySpent[] = "the view's memory budget is spent";

class ViewMemory {
public:
    // What one object is counted as where following its exact size is costly: a node of the tree (its element or
    // text record, attributes, style and layout records; a million divs with a text each hold some 2.9 GB) and a
    // pending timer (its queue entry, callback and handler record; four million hold some 760 MB).
    static const uint64_t kNodeBytes;
    static const uint64_t kTimerBytes;

    // Made with one reference.
    static ViewMemory* create() { return new ViewMemory(); }
    void retain() { mRefs.fetch_add(1, std::memory_order_relaxed); }
    void release() {
        if (mRefs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    // The process-wide setting every view is held to, read at each charge; 0 turns the budget off.
    static void setBudget(uint64_t bytes);
    static uint64_t budget();

    // Takes bytes unless the view would pass its budget (false: nothing taken).
    bool take(uint64_t bytes);
    // Takes bytes whatever the budget (what is made already; the next take sees them).
    void charge(uint64_t bytes) { mUsed.fetch_add(bytes, std::memory_order_relaxed); }
    void give(uint64_t bytes);
    bool wouldPass(uint64_t bytes) const;
    uint64_t used() const { return mUsed.load(std::memory_order_relaxed); }

private:
    ViewMemory() = default;
    std::atomic<uint64_t> mUsed{0};
    std::atomic<uint32_t> mRefs{1};
};

} // namespace tovri
