#include "core/helper/AsynQueue.h"

#include "bx/debug.h"
#include "bx/thread.h"
#include "core/helper/Log.h"
#include "core/helper/ThreadData.h"
#include "core/html/window/H5Window.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace tovri {

namespace {

// The plain job: runs one function, completes with nothing.
class TaskWrap : public AsynTask {
public:
    explicit TaskWrap(std::function<void()>&& work) : mWork(std::move(work)) {}
    void run() override { mWork(); }
    void onComplete() override {}

private:
    std::function<void()> mWork;
};

// Carries a job whose window is gone back to the thread that owns the pool: the job never completes, and
// its destructor (which may drop the last reference to objects of that thread) runs there, not on a worker.
class ReleaseOnOwnerTask : public Task {
public:
    explicit ReleaseOnOwnerTask(AsynTask* job) : mJob(job) {}
    ~ReleaseOnOwnerTask() override { delete mJob; }
    void run() override {}

private:
    AsynTask* mJob;
};

std::atomic<int> sFailWorkerStarts{0};

bool startWorker(bx::Thread& thread, int index, void* arg) {
    if (thread.isRunning())
        return true;
    char name[16];
    snprintf(name, sizeof(name), "tovri.async%d", index);
    bool ok = false;
    if (sFailWorkerStarts.load() > 0)
        sFailWorkerStarts--;
    else
        ok = thread.init(&AsynQueue::threadFunc, arg, bx::kThreadDefaultStackSize, name);
    if (!ok)
        log::logV(nullptr, LG_Engine, LL_Error, "AsynQueue: worker thread %s failed to start", name);
    return ok;
}

// Starts the workers that do not run yet. The pool counts as started only with both running; with none,
// queued jobs wait (their semaphore posts are kept) for a later start to succeed. Under the pool's mutex.
void startPool(ThreadData::AsynQueueData& pool, int ownerTid) {
    void* arg = reinterpret_cast<void*>(static_cast<intptr_t>(ownerTid));
    bool ok0 = startWorker(pool.mThread0, 0, arg);
    bool ok1 = startWorker(pool.mThread1, 1, arg);
    pool.mStarted = ok0 && ok1;
}

} // namespace

namespace testhook {
void failWorkerStarts(int count) {
    sFailWorkerStarts.store(count);
}
} // namespace testhook

void AsynQueue::addTask(int wid, AsynTask* task) {
    int ownerTid = ThreadData::getThreadIDByWid(wid);
    if (ownerTid < 1) {
        bx::debugBreak();
        delete task;
        return;
    }
    ThreadData::AsynQueueData& pool = ThreadData::get(ownerTid)->getAsynQueueData();
    task->setWid(wid);
    bx::MutexScope scope(pool.mMutex);
    if (!pool.mStarted)
        startPool(pool, ownerTid);
    pool.mPending.push_back(task);
    pool.mSemaphore.post(1);
}

void AsynQueue::addTask(int wid, std::function<void()> work) {
    addTask(wid, new TaskWrap(std::move(work)));
}

int AsynQueue::getTaskCount(int tid) {
    ThreadData::AsynQueueData& pool = ThreadData::get(tid)->getAsynQueueData();
    bx::MutexScope scope(pool.mMutex);
    return static_cast<int>(pool.mPending.size() + pool.mRunning.size());
}

void AsynQueue::stop(int tid, bool onlyClear) {
    ThreadData::AsynQueueData& pool = ThreadData::get(tid)->getAsynQueueData();
    pool.mMutex.lock();
    for (AsynTask* job : pool.mRunning)
        job->cancel();
    pool.mRunning.clear();
    for (AsynTask* job : pool.mPending)
        delete job;
    pool.mPending.clear();
    if (onlyClear) {
        pool.mMutex.unlock();
        return;
    }
    bool run0 = pool.mThread0.isRunning();
    bool run1 = pool.mThread1.isRunning();
    for (bool running : {run0, run1}) {
        if (running) {
            pool.mPending.push_back(nullptr);
            pool.mSemaphore.post(1);
        }
    }
    pool.mMutex.unlock();
    if (run0)
        pool.mThread0.shutdown();
    if (run1)
        pool.mThread1.shutdown();
    bx::MutexScope scope(pool.mMutex);
    pool.mStarted = false;
}

void AsynQueue::stopAll() {
    // Records are freed only by their own thread's end of the engine (the global thread, joined before this).
    for (int tid : ThreadData::getThreadIds())
        stop(tid, false);
}

int32_t AsynQueue::threadFunc(bx::Thread*, void* userData) {
    int ownerTid = static_cast<int>(reinterpret_cast<intptr_t>(userData));
    // The owner's record outlives this worker: freeing it stops and joins the workers first.
    ThreadData* owner = ThreadData::get(ownerTid);
    ThreadData::AsynQueueData& pool = owner->getAsynQueueData();
    for (;;) {
        pool.mSemaphore.wait(-1);
        AsynTask* job = nullptr;
        {
            bx::MutexScope scope(pool.mMutex);
            if (pool.mPending.empty())
                continue;
            job = pool.mPending.front();
            pool.mPending.pop_front();
            pool.mRunning.insert(job);
        }
        if (!job) {
            bx::MutexScope scope(pool.mMutex);
            pool.mRunning.erase(job);
            return 0;
        }
        job->run();
        {
            bx::MutexScope scope(pool.mMutex);
            pool.mRunning.erase(job);
        }
        int wid = job->getWid();
        if (wid == 0) {
            bx::debugBreak();
            continue;
        }
        PostToUITask* post = new PostToUITask(job);
        if (wid == -1) {
            GlobalTaskQueue::addTask(post);
        } else if (!H5Window::postTask(wid, post)) {
            // The window is gone: no completion; release the job on the pool's own thread.
            post->detach();
            delete post;
            owner->getTaskQueue().addTask(new ReleaseOnOwnerTask(job));
        }
    }
}

} // namespace tovri
