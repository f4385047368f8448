#include "core/helper/ThreadData.h"

#include "bx/debug.h"
#include "bx/os.h"
#include "core/helper/AsynQueue.h"

#include <unistd.h>

namespace tovri {

TwHashMap<int, ThreadData*>* ThreadData::mThreadDataMap;
bx::Mutex* ThreadData::mThisLock;
TwHashMap<int, int>* ThreadData::mWindowThreadMap;
bx::Mutex* ThreadData::mWindowThreadMapLock;

namespace {

// The maps and their locks live to process exit (records may be asked for from static destructors).
void initStatics() {
    static bool done = [] {
        ThreadData::mThreadDataMap = new TwHashMap<int, ThreadData*>(8);
        ThreadData::mThisLock = new bx::Mutex();
        ThreadData::mWindowThreadMap = new TwHashMap<int, int>(8);
        ThreadData::mWindowThreadMapLock = new bx::Mutex();
        return true;
    }();
    (void)done;
}

struct StaticsInit {
    StaticsInit() { initStatics(); }
} sStaticsInit;

// Frees the record of a thread when the thread ends, unless windows of it are still registered (the engine's
// shut-down ends their workers then). The process's first thread keeps its record to the end.
struct ThreadEnd {
    int tid = 0;
    ~ThreadEnd() {
        if (tid != 0 && ThreadData::getWindowInThread(tid).empty())
            ThreadData::free(tid);
    }
};
thread_local ThreadEnd tThreadEnd;

} // namespace

ThreadData::AsynQueueData::AsynQueueData() : mStarted(false) {}

ThreadData::AsynQueueData::~AsynQueueData() {
    // Workers still running end before the record goes (the thread objects join them): jobs not started are
    // dropped and a null job ends each loop.
    bool running0 = mThread0.isRunning();
    bool running1 = mThread1.isRunning();
    if (!running0 && !running1)
        return;
    bx::MutexScope scope(mMutex);
    for (AsynTask* job : mPending)
        delete job;
    mPending.clear();
    for (bool running : {running0, running1}) {
        if (running) {
            mPending.push_back(nullptr);
            mSemaphore.post(1);
        }
    }
}

ThreadData::ThreadData() : mMainThreadID(0), mMainThreadCount(0), contextDepth(0) {}

ThreadData::~ThreadData() {}

ThreadData* ThreadData::get(int tid) {
    initStatics();
    if (tid == 0)
        tid = hf_getCurrentThreadID();
    bx::MutexScope scope(*mThisLock);
    auto it = mThreadDataMap->find(tid);
    if (it != mThreadDataMap->end())
        return it->second;
    ThreadData* data = new ThreadData();
    mThreadDataMap->emplace(tid, data);
    if (tid == hf_getCurrentThreadID() && tid != int(getpid()))
        tThreadEnd.tid = tid;
    return data;
}

void ThreadData::free(int tid) {
    initStatics();
    if (tid == 0)
        tid = hf_getCurrentThreadID();
    {
        bx::MutexScope scope(*mThisLock);
        if (mThreadDataMap->find(tid) == mThreadDataMap->end())
            return;
    }
    // The record stays findable while its workers end: a job finishing meanwhile hands itself back to this
    // record's queue (never to a new record made for a dead thread), and deleting the record below deletes it.
    AsynQueue::stop(tid, false);
    ThreadData* data = nullptr;
    {
        bx::MutexScope scope(*mThisLock);
        auto it = mThreadDataMap->find(tid);
        if (it == mThreadDataMap->end())
            return;
        data = it->second;
        mThreadDataMap->erase(it);
    }
    delete data;
}

void ThreadData::regWindowId(int wid) {
    initStatics();
    int tid = hf_getCurrentThreadID();
    bx::MutexScope scope(*mWindowThreadMapLock);
    (*mWindowThreadMap)[wid] = tid;
}

void ThreadData::unRegWindowId(int wid) {
    initStatics();
    bx::MutexScope scope(*mWindowThreadMapLock);
    mWindowThreadMap->erase(wid);
}

int ThreadData::getThreadIDByWid(int wid) {
    initStatics();
    bx::MutexScope scope(*mWindowThreadMapLock);
    auto it = mWindowThreadMap->find(wid);
    return it == mWindowThreadMap->end() ? 0 : it->second;
}

ThreadData* ThreadData::getByWid(int wid) {
    int tid = getThreadIDByWid(wid);
    if (tid < 1)
        bx::debugBreak();
    return get(tid);
}

std::vector<int> ThreadData::getWindowInThread(int tid) {
    initStatics();
    if (tid == 0)
        tid = hf_getCurrentThreadID();
    std::vector<int> ids;
    bx::MutexScope scope(*mWindowThreadMapLock);
    for (const auto& kv : *mWindowThreadMap)
        if (kv.second == tid)
            ids.push_back(kv.first);
    return ids;
}

std::vector<int> ThreadData::getThreadIds() {
    initStatics();
    std::vector<int> ids;
    bx::MutexScope scope(*mThisLock);
    ids.reserve(mThreadDataMap->size());
    for (const auto& kv : *mThreadDataMap)
        ids.push_back(kv.first);
    return ids;
}

} // namespace tovri

using tovri::ThreadData;

int hf_getCurrentThreadID() {
    return static_cast<int>(bx::getTid());
}

void hf_setMainThreadID() {
    ThreadData* data = ThreadData::get(0);
    int self = hf_getCurrentThreadID();
    if (data->mMainThreadID != 0 && data->mMainThreadID != self)
        bx::debugBreak();
    data->mMainThreadID = self;
    ++data->mMainThreadCount;
}

int hf_getMainThreadID() {
    return ThreadData::get(0)->mMainThreadID;
}

void hf_clearMainThreadID() {
    ThreadData* data = ThreadData::get(0);
    if (data->mMainThreadCount-- == 1)
        data->mMainThreadID = 0;
}
