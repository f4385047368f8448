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
    static constexpr uint64_t kNodeBytes = 1536;
    static constexpr uint64_t kTimerBytes = 192;

    // Made with one reference.
    static ViewMemory* create() { return new ViewMemory(); }
    void retain() { mRefs.fetch_add(1, std::memory_order_relaxed); }
    void release() {
        if (mRefs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    // The process-wide setting every view is held to, read at each charge; 0 turns the budget off. The default
    // holds the image budget's two 8192 x 8192 pictures (1 GiB with their drawing side's copies) and a large
    // document beside them.
    static void setBudget(uint64_t bytes) { sBudget.store(bytes, std::memory_order_relaxed); }
    static uint64_t budget() { return sBudget.load(std::memory_order_relaxed); }

    // Takes bytes unless the view would pass its budget (false: nothing taken).
    bool take(uint64_t bytes) {
        const uint64_t limit = budget();
        uint64_t now = mUsed.load(std::memory_order_relaxed);
        do {
            if (limit != 0 && (bytes > limit || now > limit - bytes))
                return false;
        } while (!mUsed.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed));
        return true;
    }
    // Takes bytes whatever the budget (what is made already; the next take sees them).
    void charge(uint64_t bytes) { mUsed.fetch_add(bytes, std::memory_order_relaxed); }
    void give(uint64_t bytes) {
        uint64_t now = mUsed.load(std::memory_order_relaxed);
        while (!mUsed.compare_exchange_weak(now, bytes > now ? 0 : now - bytes, std::memory_order_relaxed)) {
        }
    }
    bool wouldPass(uint64_t bytes) const {
        const uint64_t limit = budget();
        return limit != 0 && (bytes > limit || used() > limit - bytes);
    }
    uint64_t used() const { return mUsed.load(std::memory_order_relaxed); }

    // The budget of a window (its address) on this thread, for code below the window that knows only its pointer:
    // the window attaches its budget where it is made and detaches it when it goes. Each entry holds a reference.
    static void attach(const void* owner, ViewMemory* memory) {
        detach(owner);
        if (tOwners.count == kMaxOwners)
            return;
        memory->retain();
        tOwners.entries[tOwners.count++] = {owner, memory};
    }
    static void detach(const void* owner) {
        for (unsigned i = 0; i < tOwners.count; ++i)
            if (tOwners.entries[i].owner == owner) {
                tOwners.entries[i].memory->release();
                tOwners.entries[i] = tOwners.entries[--tOwners.count];
                return;
            }
    }
    static ViewMemory* of(const void* owner) {
        if (!owner)
            return nullptr;
        for (unsigned i = 0; i < tOwners.count; ++i)
            if (tOwners.entries[i].owner == owner)
                return tOwners.entries[i].memory;
        return nullptr;
    }

private:
    ViewMemory() = default;
    // Trivially destroyed, so that a window freed by a static destructor after the thread's own still finds it.
    static constexpr unsigned kMaxOwners = 64;
    struct Owners {
        struct Entry {
            const void* owner;
            ViewMemory* memory;
        } entries[kMaxOwners];
        unsigned count;
    };
    inline static std::atomic<uint64_t> sBudget{uint64_t(2) << 30};
    inline static thread_local Owners tOwners;
    std::atomic<uint64_t> mUsed{0};
    std::atomic<uint32_t> mRefs{1};
};

} // namespace tovri
