// The window's timers and end-of-frame tasks, driven by its tick on the window's thread.
#include "bx/debug.h"
#include "common/private/BxUtil.h"
#include "core/helper/Profiler.h"
#include "core/helper/ThreadData.h"
#include "core/html/window/H5Window.h"
#include "core/html/window/H5WindowTimerHeap.h"
#include "core/script/runtime/ScriptContext.h"

#include <algorithm>
#include <limits>

namespace tovri {

namespace {

// Breaks into the debugger unless the caller is on the main thread and that thread is also the
// window's own; the first test alone would accept a window that belongs to another thread.
void assertWindowThread(int threadId) {
    if (hf_getMainThreadID() != hf_getCurrentThreadID() || hf_getCurrentThreadID() != threadId)
        bx::debugBreak();
}

// A NaN fire time is never due: it sorts after every other time.
double dueKey(double t) {
    // Only NaN differs from itself. Left as it is, it would compare false both ways in firesAfter
    // and give the heap no consistent order.
    return t == t ? t : std::numeric_limits<double>::infinity();
}

// The heap order: a fires after b when it is due later, or due at the same time and was inserted later (equal
// times run in the order they were set).
bool firesAfter(const TimerTask& a, const TimerTask& b) {
    const double ka = dueKey(a.fireTime), kb = dueKey(b.fireTime);
    if (ka != kb)
        return ka > kb;
    // insertTimer hands out a new order each time, so a repeating timer that is put back goes
    // behind those already waiting for the same time.
    return a.order > b.order;
}

// The promise jobs a callback queued run before the next callback.
void runPromiseJobs(const script::ScriptVar& fn) {
    if (JSContext* ctx = fn.getContextPtr())
        script::tick(JS_GetRuntime(ctx), 0);
}

// Expects the heap to be in order except that entry i may fire too early for its place. It climbs
// by halves: from 9 the parents are 4, 1 and 0.
void siftUp(std::vector<TimerTask>& heap, size_t i) {
    while (i > 0) {
        const size_t parent = (i - 1) / 2;
        if (!firesAfter(heap[parent], heap[i]))
            break;
        std::swap(heap[parent], heap[i]);
        i = parent;
    }
}

void siftDown(std::vector<TimerTask>& heap, size_t i) {
    const size_t n = heap.size();
    for (;;) {
        size_t child = 2 * i + 1;
        if (child >= n)
            break;
        // Take the child that fires first, since after the swap it becomes its sibling's parent.
        if (child + 1 < n && firesAfter(heap[child], heap[child + 1]))
            ++child;
        if (!firesAfter(heap[i], heap[child]))
            break;
        std::swap(heap[i], heap[child]);
        i = child;
    }
}

} // namespace

void hf_dropTimers(std::vector<TimerTask>& heap, const std::unordered_set<uint32_t>& ids) {
    if (ids.empty())
        return;
    // remove_if closes the gaps without regard to the heap order, so the loop below has to rebuild
    // it.
    heap.erase(std::remove_if(heap.begin(), heap.end(), [&ids](const TimerTask& t) { return ids.count(t.id) != 0; }),
               heap.end());
    // Leaves need no sifting, so this starts at the last parent and works up: with 7 timers i is
    // 2, 1, 0. Testing before the decrement ends the loop at 0 without wrapping the unsigned
    // index.
    for (size_t i = heap.size() / 2; i-- > 0;)
        siftDown(heap, i);
}

void H5Window::insertTimer(TimerTask&& task) {
    // Overwrites whatever order the task came with, also for one that is re-armed.
    task.order = ++mTimerOrder;
    mTimerTasks.push_back(std::move(task));
    siftUp(mTimerTasks, mTimerTasks.size() - 1);
}

// The index must be that of an existing entry; on an empty heap the size minus one would wrap.
void H5Window::removeTimerAt(size_t index) {
    const size_t last = mTimerTasks.size() - 1;
    if (index != last)
        mTimerTasks[index] = std::move(mTimerTasks[last]);
    mTimerTasks.pop_back();
    // The entry moved into the gap may come from another branch, so it can belong higher or lower.
    // At most one of the two calls moves it.
    if (index < mTimerTasks.size()) {
        siftUp(mTimerTasks, index);
        siftDown(mTimerTasks, index);
    }
}

// A positive count is the number of calls, a negative one repeats until cleared, and 0 sets no
// timer and returns 0.
uint32_t H5Window::setInterval(float seconds, int32_t count, std::function<void(uint32_t)> func, void* owner) {
    if (count == 0)
        return 0;
    TimerTask task;
    task.id = uint32_t(hf_getID());
    task.interval = seconds;
    task.count = count;
    task.func = std::move(func);
    task.fireTime = double(bxutil::getTimeFromStart() + seconds);
    task.owner = owner;
    const uint32_t id = task.id;
    insertTimer(std::move(task));
    return id;
}

// The caller's id and fire time are kept as given, so several tasks in the heap may share an id.
uint32_t H5Window::addTask(const TimerTask& task) {
    TimerTask copy = task;
    insertTimer(std::move(copy));
    return task.id;
}

void H5Window::resetTask() {
    mFrameTasks.clear();
    mTimerTasks.clear();
}

// Returns false when a callback destroyed the window; the caller must then not touch it again.
bool H5Window::checkTask(double now) {
    WeakPtr<H5Window> self(this);
    Profiler::Watcher watcher(__LINE__, __FILE__, "checkTask", "checkTask");
    // A timer re-armed at or before now (an interval of 0) waits for the next call: each timer fires at most once
    // per call. Timers added during the pass with a time already reached do fire in it.
    std::vector<TimerTask> rearmed;
    while (!mTimerTasks.empty()) {
        // Written as a negation so that a NaN time also stops the loop; it sorts last, so nothing
        // behind it is due.
        if (!(now >= mTimerTasks.front().fireTime))
            break;
        // Out of the heap while it runs: clearInterval recognises it by this member's id and
        // zeroes its count, which keeps it from being re-armed.
        mCurTimerTask = std::move(mTimerTasks.front());
        removeTimerAt(0);
        if (mCurTimerTask.count > 0)
            --mCurTimerTask.count;
        // Counted from now, not from the time it was due: a 1 s timer due at 5.0 but run at 5.3
        // fires next at 6.3, and missed periods are not made up.
        mCurTimerTask.fireTime = now + double(mCurTimerTask.interval);
        if (mCurTimerTask.func) {
            // A local copy keeps the callable alive if the callback destroys the window and this
            // member with it.
            std::function<void(uint32_t)> fn = mCurTimerTask.func;
            fn(mCurTimerTask.id);
        }
        if (!self.isValid())
            return false;
        if (mCurTimerTask.count != 0) {
            if (mCurTimerTask.fireTime <= now)
                rearmed.push_back(std::move(mCurTimerTask));
            else
                insertTimer(std::move(mCurTimerTask));
        }
        // The move leaves the id behind; without this reset a later clearInterval would take the
        // timer for the running one and not search the heap.
        mCurTimerTask.id = 0;
        mCurTimerTask.count = 0;
    }
    for (auto& task : rearmed)
        insertTimer(std::move(task));
    return true;
}

uint32_t H5Window::setTimeout(const script::ScriptVar& fn, uint32_t ms) {
    const float seconds = float(ms) / 1000.0f;
    WeakPtr<H5Window> weak(this);
    const uint32_t id = setInterval(
        seconds, 1,
        [weak](uint32_t timerId) {
            if (H5Window* w = weak.get())
                w->timeOutCall(timerId);
        },
        this);
    if (id == 0)
        return 0;
    // The script function is kept in this map and not in the timer's closure, which carries only a
    // weak window pointer; timeOutCall looks it up by id.
    if (!mTimeoutFuncs.count(id))
        mTimeoutFuncs[id] = fn;
    syncTimerCharge();
    return id;
}

uint32_t H5Window::setIntervalJS(const script::ScriptVar& fn, uint32_t ms) {
    const float seconds = float(ms) / 1000.0f;
    WeakPtr<H5Window> weak(this);
    // A count of -1 is never decremented by checkTask, so the timer repeats until it is cleared.
    const uint32_t id = setInterval(
        seconds, -1,
        [weak](uint32_t timerId) {
            if (H5Window* w = weak.get())
                w->intervalCall(timerId);
        },
        this);
    if (id == 0)
        return 0;
    if (!mIntervalFuncs.count(id))
        mIntervalFuncs[id] = fn;
    syncTimerCharge();
    return id;
}

// Charges or returns only the difference to the last sync, so it must follow each change in the
// size of either map. Going from 2 functions to 3 charges kTimerBytes once.
void H5Window::syncTimerCharge() {
    const uint64_t now = uint64_t(mTimeoutFuncs.size() + mIntervalFuncs.size()) * ViewMemory::kTimerBytes;
    if (now > mTimerCharge)
        mMemory->charge(now - mTimerCharge);
    else
        mMemory->give(mTimerCharge - now);
    mTimerCharge = now;
}

void H5Window::intervalCall(uint32_t id) {
    // Drops functions cleared since the last call first, so a cleared id is not found below.
    clearCacheTimer();
    auto it = mIntervalFuncs.find(id);
    if (it == mIntervalFuncs.end() || !it->second.isFunction())
        return;
    // The copy keeps the function alive should the call erase its map entry or destroy the window.
    script::ScriptVar fn = it->second;
    WeakPtr<H5Window> self(this);
    fn.call();
    if (self.isValid())
        runPromiseJobs(fn);
}

void H5Window::timeOutCall(uint32_t id) {
    clearCacheTimer();
    auto it = mTimeoutFuncs.find(id);
    if (it == mTimeoutFuncs.end() || !it->second.isFunction())
        return;
    script::ScriptVar fn = it->second;
    WeakPtr<H5Window> self(this);
    fn.call();
    if (!self.isValid())
        return;
    runPromiseJobs(fn);
    // Only queued here; the next clearCacheTimer erases the function.
    if (self.isValid())
        mTimeoutIdsToClear.push_back(id);
}

void H5Window::clearInterval(uint32_t id) {
    mIntervalIdsToClear.push_back(id);
    // The id is 0 while no timer runs, so a request to clear 0 must not match it.
    if (id != 0 && id == mCurTimerTask.id) {
        mCurTimerTask.id = 0;
        mCurTimerTask.count = 0;
        return;
    }
    // The one due first when a prepared task shares the id.
    size_t found = mTimerTasks.size();
    // A heap is not sorted as an array, so the whole of it is searched.
    for (size_t i = 0; i < mTimerTasks.size(); ++i)
        if (mTimerTasks[i].id == id && (found == mTimerTasks.size() || firesAfter(mTimerTasks[found], mTimerTasks[i])))
            found = i;
    if (found != mTimerTasks.size())
        removeTimerAt(found);
}

void H5Window::clearTimeout(uint32_t id) {
    // Timeouts and intervals share one heap, so this takes the timer out; the extra entry in the
    // interval list erases nothing.
    clearInterval(id);
    mTimeoutIdsToClear.push_back(id);
}

void H5Window::clearCacheTimer() {
    if (mIntervalIdsToClear.empty() && mTimeoutIdsToClear.empty())
        return;
    Profiler::Watcher watcher(__LINE__, __FILE__, "clearCacheTimer", "clearCacheTimer");
    std::vector<uint32_t> ids;
    ids.swap(mIntervalIdsToClear);
    for (uint32_t id : ids)
        mIntervalFuncs.erase(id);
    // Emptied before the second swap, or the interval ids would land in the timeout list.
    ids.clear();
    ids.swap(mTimeoutIdsToClear);
    for (uint32_t id : ids)
        mTimeoutFuncs.erase(id);
    syncTimerCharge();
}

uint32_t H5Window::callEndFrame(std::function<void()> func) {
    assertWindowThread(mThreadId);
    FrameTask task;
    task.id = uint32_t(hf_getID());
    task.func = std::move(func);
    const uint32_t id = task.id;
    mFrameTasks.push_back(std::move(task));
    return id;
}

uint32_t H5Window::requestAnimationFrame(const script::ScriptVar& fn) {
    // Runs for one frame only; an animation has to request the next one itself.
    return callEndFrame([fn]() { fn.call(); });
}

void H5Window::cancelAnimationFrame(uint32_t id) {
    clearEndFrame(id);
}

void H5Window::clearEndFrame(uint32_t id) {
    assertWindowThread(mThreadId);
    auto it = std::find_if(mFrameTasks.begin(), mFrameTasks.end(), [id](const FrameTask& t) { return t.id == id; });
    if (it != mFrameTasks.end())
        mFrameTasks.erase(it);
}

void H5Window::callEndFrameOnce(EventTarget* target, const stringT& key, std::function<void()> func) {
    assertWindowThread(mThreadId);
    // The first request for a target and key wins; a later func is dropped until that one has been
    // taken to run.
    for (const OnceTask& t : mOnceTasks)
        if (t.target == target && t.key == key)
            return;
    OnceTask task;
    task.target = target;
    task.key = key;
    task.func = std::move(func);
    mOnceTasks.push_back(std::move(task));
}

bool H5Window::checkEndFrameTask() {
    if (mFrameTasks.empty() && mOnceTasks.empty())
        return true;
    Profiler::Watcher watcher(__LINE__, __FILE__, "checkEndFrameTask", "checkEndFrameTask");
    WeakPtr<H5Window> self(this);
    std::vector<FrameTask> frames;
    // Tasks that callbacks add go into the emptied member and wait for the next call, so a
    // callback that requests itself again cannot loop here.
    frames.swap(mFrameTasks);
    for (auto& task : frames) {
        if (task.func)
            task.func();
        task.func = nullptr;
        if (!self.isValid())
            return false;
    }
    std::vector<OnceTask> once;
    // Taken after the frame tasks have run, so a once task they add still runs in this pass.
    once.swap(mOnceTasks);
    for (auto& task : once) {
        if (task.func)
            task.func();
        task.func = nullptr;
        if (!self.isValid())
            return false;
    }
    return true;
}

} // namespace tovri
