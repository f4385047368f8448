/*
 * Keeps tasks in a ring array under a mutex and runs them in posting order with the mutex
 * released. Actions posted straight to a queue are built in blocks from that queue's pool, and
 * drain gives each block back the next time it locks; ActionTask objects made with plain new draw
 * their blocks from a cache per thread. Methods ending in Locked expect the caller to hold mMutex.
 */
#include "core/helper/TaskQueue.h"

#include "common/private/Memory.h"
#include "core/helper/Log.h"
#include "core/helper/ThreadData.h"
#include "core/html/window/H5Window.h"

#include <cstring>

namespace tovri {

namespace {

// Per-thread cache of freed ActionTask blocks, bounded; the rest goes back to the heap.
struct ActionTaskCache {
    static constexpr int kMax = 256;
    void* blocks[kMax];
    int count = 0;
    ~ActionTaskCache() {
        while (count > 0)
            memory::Free(blocks[--count]);
    }
};

thread_local ActionTaskCache tActionTaskCache;

// A task appendLocked could not queue (no memory for a larger array): the caller drops it after the lock.
thread_local Task* tUnqueued = nullptr;

} // namespace

void* ActionTask::operator new(size_t size) {
    if (size == sizeof(ActionTask)) {
        ActionTaskCache& cache = tActionTaskCache;
        if (cache.count > 0)
            return cache.blocks[--cache.count];
    }
    return ObjectBase::operator new(size);
}

void ActionTask::operator delete(void* p, size_t size) {
    if (!p)
        return;
    if (size == sizeof(ActionTask)) {
        ActionTaskCache& cache = tActionTaskCache;
        // The block joins the cache of the deleting thread, whichever thread allocated it; once
        // 256 are held it goes to the heap.
        if (cache.count < ActionTaskCache::kMax) {
            cache.blocks[cache.count++] = p;
            return;
        }
    }
    ObjectBase::operator delete(p);
}

TaskQueue::TaskQueue() : mTasks(nullptr), mHead(0), mCount(0), mCapacity(0), mFreeBlocks(nullptr), mFreeCount(0) {}

TaskQueue::~TaskQueue() {
    Task* t = nullptr;
    // Each task is deleted with the lock released, so one that a fallback posts here is taken by a
    // later round. Unlike in drain, a null does not end the loop.
    while (takeFirst(t))
        delete t;
    memory::Free(mTasks);
    while (mFreeBlocks) {
        void* next = *static_cast<void**>(mFreeBlocks);
        memory::Free(mFreeBlocks);
        mFreeBlocks = next;
    }
}

void TaskQueue::appendLocked(Task* task) {
    if (mCount == mCapacity) {
        // Capacity runs 0, 8, 12, 18 and so on; a sum that wraps fails the cap test below and
        // counts as no memory.
        uint32_t cap = mCapacity < 8 ? 8 : mCapacity + mCapacity / 2;
        Task** grown = cap > mCapacity ? static_cast<Task**>(memory::Malloc(sizeof(Task*) * cap)) : nullptr;
        if (!grown) {
            tUnqueued = task;
            return;
        }
        // Copying from mHead straightens the ring: with capacity 8 and head 5, entry 3 comes from
        // old slot 0.
        for (uint32_t i = 0; i < mCount; ++i)
            grown[i] = mTasks[(mHead + i) % mCapacity];
        memory::Free(mTasks);
        mTasks = grown;
        mHead = 0;
        mCapacity = cap;
    }
    mTasks[(mHead + mCount) % mCapacity] = task;
    ++mCount;
}

void TaskQueue::addTask(Task* task) {
    {
        bx::MutexScope scope(mMutex);
        appendLocked(task);
    }
    // Out of memory: the task goes unrun, outside the lock (a fallback may post again).
    if (tUnqueued == task) {
        tUnqueued = nullptr;
        TW_LOGE("TaskQueue: no memory for a task, dropped");
        delete task;
    }
}

void* TaskQueue::popBlockLocked() {
    if (!mFreeBlocks)
        return memory::Malloc(sizeof(ActionTask));
    void* block = mFreeBlocks;
    mFreeBlocks = *static_cast<void**>(block);
    --mFreeCount;
    return block;
}

void TaskQueue::pushBlockLocked(void* block) {
    if (mFreeCount >= mCapacity) {
        memory::Free(block);
        return;
    }
    *static_cast<void**>(block) = mFreeBlocks;
    mFreeBlocks = block;
    ++mFreeCount;
}

void TaskQueue::addTask(const std::function<void()>& action) {
    addTask(std::function<void()>(action));
}

void TaskQueue::addTask(std::function<void()>&& action) {
    addTask(std::move(action), std::function<void()>());
}

void TaskQueue::addTask(std::function<void()>&& action, std::function<void()>&& fallback) {
    ActionTask* dropped = nullptr;
    bool noBlock = false;
    {
        bx::MutexScope scope(mMutex);
        // The block is taken before anything is moved, so that without one the fallback is still
        // whole and can be called below.
        void* block = popBlockLocked();
        if (!block) {
            noBlock = true;
        } else {
            ActionTask* task = new (block) ActionTask(std::move(action), std::move(fallback));
            static_cast<Task*>(task)->mRecycleQueue = this;
            appendLocked(task);
            if (tUnqueued == task) {
                tUnqueued = nullptr;
                dropped = task;
            }
        }
    }
    if (!noBlock && !dropped)
        return;
    // Out of memory: the task goes unrun, its fallback outside the lock (it may post again).
    TW_LOGE("TaskQueue: no memory for a task, dropped");
    if (noBlock) {
        if (fallback)
            fallback();
        return;
    }
    // The destructor calls the fallback, as the task never ran; the block then goes to the heap,
    // not the pool.
    dropped->~ActionTask();
    memory::Free(dropped);
}

// A null entry also answers true, so callers must look at out to tell an end mark from a task.
bool TaskQueue::takeFirstLocked(Task*& out) {
    if (mCount == 0)
        return false;
    out = mTasks[mHead];
    mHead = (mHead + 1) % mCapacity;
    --mCount;
    if (mCount == 0)
        mHead = 0;
    return true;
}

bool TaskQueue::takeFirst(Task*& out) {
    bx::MutexScope scope(mMutex);
    return takeFirstLocked(out);
}

bool TaskQueue::drain() {
    bool ran = false;
    void* spare = nullptr; // block of the last pooled task, handed back at the next lock
    for (;;) {
        Task* task = nullptr;
        bool got;
        {
            bx::MutexScope scope(mMutex);
            if (spare) {
                // The last lock, which finds the queue empty or takes the null, also hands back
                // the final block, so none is left over when the loop ends.
                pushBlockLocked(spare);
                spare = nullptr;
            }
            got = takeFirstLocked(task);
        }
        if (!got || !task)
            break;
        task->run(); // outside the lock: a task may post to this queue
        ran = true;
        // A delete would put the block into the thread's cache; destroying the task in place keeps
        // the block for the pool.
        if (task->mRecycleQueue == this) {
            static_cast<ActionTask*>(task)->~ActionTask();
            spare = task;
        } else {
            delete task;
        }
    }
    return ran;
}

bool TaskQueue::checkQueue() {
    return drain();
}

void TaskQueue::stop() {
    drain();
}

Task* TaskQueue::popTask() {
    Task* t = nullptr;
    return takeFirst(t) ? t : nullptr;
}

uint32_t TaskQueue::size() {
    bx::MutexScope scope(mMutex);
    return mCount;
}

TaskQueue GlobalTaskQueue::gTaskQueue;

void GlobalTaskQueue::addTask(Task* task) {
    gTaskQueue.addTask(task);
}

void GlobalTaskQueue::addTask(const std::function<void()>& action, const std::function<void()>& fallback) {
    gTaskQueue.addTask(std::function<void()>(action), std::function<void()>(fallback));
}

void GlobalTaskQueue::start() {
    gTaskQueue.stop();
}

bool GlobalTaskQueue::checkQueue() {
    return gTaskQueue.checkQueue();
}

void GlobalTaskQueue::stop() {
    gTaskQueue.stop();
}

// The same pointer is queued on the calling thread when postTask answers false, so false must mean
// that the window has not taken the task.
void WindowTaskQueue::addTask(int wid, Task* task) {
    if (!H5Window::postTask(wid, task))
        ThreadData::get(0)->getTaskQueue().addTask(task);
}

void WindowTaskQueue::addTask(int wid, const std::function<void()>& action, const std::function<void()>& fallback) {
    // This task has no mRecycleQueue, so drain deletes it and its block ends in the draining
    // thread's cache or the heap.
    addTask(wid, new ActionTask(action, fallback));
}

} // namespace tovri
