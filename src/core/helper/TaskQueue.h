#pragma once
// Task queues: filled from any thread, drained by their owning thread.

#include "bx/mutex.h"
#include "core/helper/ReferrenceObject.h"

#include <cstdint>
#include <functional>

namespace tovri {

class TaskQueue;

// Unit of a task queue; the queue owns it and deletes it after running it.
class Task : public ObjectBase {
public:
    virtual ~Task() {}
    virtual void run() = 0;

private:
    friend class TaskQueue;
    // Set on action tasks built in a queue's block pool: after that queue's drain the block returns there.
    TaskQueue* mRecycleQueue = nullptr;
};

// Runs an action; destroyed unrun, it calls its fallback.
class ActionTask : public Task {
public:
    explicit ActionTask(const std::function<void()>& action, const std::function<void()>& fallback = nullptr)
        : mDone(false), mAction(action), mFallback(fallback) {}
    explicit ActionTask(std::function<void()>&& action, std::function<void()>&& fallback = nullptr)
        : mDone(false), mAction(std::move(action)), mFallback(std::move(fallback)) {}
    ~ActionTask() override {
        if (mFallback && !mDone)
            mFallback();
    }
    void run() override {
        mAction();
        mDone = true;
    }
    bool isDone() const { return mDone; }

    // Blocks of this exact class are recycled through a small per-thread cache (posting is per-frame work).
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}

private:
    friend class TaskQueue;

    bool mDone;
    std::function<void()> mAction;
    std::function<void()> mFallback;
};

// First-in first-out queue of tasks. A null task is an end mark for a drain.
class TaskQueue {
public:
    TaskQueue();
    // Tasks still queued are deleted unrun (an ActionTask's fallback runs).
    ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    void addTask(Task* task);
    void addTask(const std::function<void()>& action);
    void addTask(std::function<void()>&& action);
    // An ActionTask with a fallback.
    void addTask(std::function<void()>&& action, std::function<void()>&& fallback);
    // Runs tasks until the queue is empty or a null is met (the null is consumed); tasks posted meanwhile
    // run in the same drain. True when at least one task ran.
    bool checkQueue();
    void stop();
    // The first task (the caller owns it), or null when empty.
    Task* popTask();
    uint32_t size();

private:
    bool drain();
    // Removes the first entry; false when the queue is empty.
    bool takeFirst(Task*& out);
    bool takeFirstLocked(Task*& out);
    void appendLocked(Task* task);
    // Action tasks are built in blocks recycled by this queue: a drain hands each block back at its next
    // lock. The pool holds at most as many blocks as the task array has room for (the peak depth).
    void* popBlockLocked();
    void pushBlockLocked(void* block);

    bx::Mutex mMutex;
    Task** mTasks;
    uint32_t mHead;
    uint32_t mCount;
    uint32_t mCapacity;
    void* mFreeBlocks;
    uint32_t mFreeCount;
};

// The queue of the global tick thread.
class GlobalTaskQueue {
public:
    static TaskQueue gTaskQueue;

    static void addTask(Task* task);
    static void addTask(const std::function<void()>& action, const std::function<void()>& fallback = nullptr);
    static void start();
    static bool checkQueue();
    static void stop();
};

// Posts a task to the thread of a window, by window id (-1: the first window). Without such a window the
// task goes to the calling thread's own queue.
class WindowTaskQueue {
public:
    static void addTask(int wid, Task* task);
    static void addTask(int wid, const std::function<void()>& action, const std::function<void()>& fallback = nullptr);
};

} // namespace tovri
