#pragma once
// Worker pools: two worker threads per owning thread; a finished job's completion runs on its window's thread.

#include "common/private/stringT.h"
#include "core/helper/TaskQueue.h"

#include <atomic>
#include <functional>
#include <type_traits>
#include <utility>

namespace bx {
class Thread;
}

namespace tovri {

// One job of a worker pool (not reference-counted). run() on a worker, onComplete() on the window thread.
class AsynTask : public ObjectBase {
public:
    AsynTask() : mValid(true), mWid(0) {}
    virtual ~AsynTask() {}
    virtual void run() = 0;
    virtual void onComplete() = 0;
    // Called by the stopping thread while the job may be running on a worker.
    virtual void cancel() { mValid.store(false, std::memory_order_release); }
    virtual const char* name() { return "unknown"; }

    bool isValid() const { return mValid.load(std::memory_order_acquire); }
    int getWid() const { return mWid; }
    void setWid(int wid) { mWid = wid; }

private:
    std::atomic<bool> mValid;
    int mWid; // -1 names the global context
};

class AsynQueue {
public:
    // The only owner of a finished job: runs its completion, deletes it when destroyed.
    class PostToUITask : public Task {
    public:
        explicit PostToUITask(AsynTask* job) : mJob(job) {}
        ~PostToUITask() override {
            delete mJob;
            mJob = nullptr;
        }
        void run() override {
            if (mJob)
                mJob->onComplete();
        }
        // Takes the job back (when the task could not be posted).
        AsynTask* detach() {
            AsynTask* job = mJob;
            mJob = nullptr;
            return job;
        }

    private:
        AsynTask* mJob;
    };

    // Queues a job for the pool of the thread that owns window wid; starts the pool on first use.
    static void addTask(int wid, AsynTask* task);
    static void addTask(int wid, std::function<void()> work);
    // Work runs on a worker, done(result) on the window thread.
    template <typename R, typename Work, typename Done>
    static void addTask(int wid, Work&& work, Done&& done, const char* name);
    template <typename Work, typename Done> static void addTask(int wid, Work&& work, Done&& done, const char* name) {
        addTask<std::invoke_result_t<std::decay_t<Work>&>>(wid, std::forward<Work>(work), std::forward<Done>(done),
                                                           name);
    }

    // Pending plus running jobs of the pool of tid (0: the calling thread).
    static int getTaskCount(int tid);
    // Cancels running jobs, deletes pending ones; unless onlyClear, also ends and joins the workers.
    static void stop(int tid, bool onlyClear);
    // Stops and joins the workers of every thread's pool (the engine's shut-down).
    static void stopAll();
    static int32_t threadFunc(bx::Thread* self, void* userData);

private:
    template <typename R, typename Work, typename Done> class ResultTaskWrap;
};

template <typename R, typename Work, typename Done> class AsynQueue::ResultTaskWrap : public AsynTask {
public:
    ResultTaskWrap(Work&& work, Done&& done, const char* name)
        : mName(name ? name : ""), mWork(std::move(work)), mDone(std::move(done)), mResult() {}
    void run() override { mResult = mWork(); }
    void onComplete() override { mDone(mResult); }
    const char* name() override { return mName.c_str(); }

private:
    stringT mName;
    Work mWork;
    Done mDone;
    R mResult;
};

template <typename Work, typename Done> class AsynQueueVoidTaskWrap : public AsynTask {
public:
    AsynQueueVoidTaskWrap(Work&& work, Done&& done, const char* name)
        : mName(name ? name : ""), mWork(std::move(work)), mDone(std::move(done)) {}
    void run() override { mWork(); }
    void onComplete() override { mDone(); }
    const char* name() override { return mName.c_str(); }

private:
    stringT mName;
    Work mWork;
    Done mDone;
};

template <typename R, typename Work, typename Done>
void AsynQueue::addTask(int wid, Work&& work, Done&& done, const char* name) {
    using W = std::decay_t<Work>;
    using D = std::decay_t<Done>;
    W w(std::forward<Work>(work));
    D d(std::forward<Done>(done));
    if constexpr (std::is_void_v<R>)
        addTask(wid, static_cast<AsynTask*>(new AsynQueueVoidTaskWrap<W, D>(std::move(w), std::move(d), name)));
    else
        addTask(wid, static_cast<AsynTask*>(new ResultTaskWrap<R, W, D>(std::move(w), std::move(d), name)));
}

namespace testhook {
// Test hook: the next count worker-thread starts fail as if the system refused the thread.
void failWorkerStarts(int count);
} // namespace testhook

} // namespace tovri
