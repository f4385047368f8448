#pragma once
// Per-thread records, the main-thread mark and the map from window ids to threads.

#include "bx/mutex.h"
#include "bx/semaphore.h"
#include "bx/thread.h"
#include "common/private/Memory.h"
#include "common/private/stringT.h"
#include "core/helper/ReferrenceObject.h"
#include "core/helper/TaskQueue.h"

#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct JSContext;

namespace script {
class ScriptBinding;
}

namespace tovri {

class AsynTask;
class RevSourceMap;

// Engine maps over the engine allocator.
template <typename K, typename V, typename H = std::hash<K>>
using TwHashMap = std::unordered_map<K, V, H, std::equal_to<K>, TwAllocator<std::pair<const K, V>>>;
template <typename K, typename H = std::hash<K>>
using TwHashSet = std::unordered_set<K, H, std::equal_to<K>, TwAllocator<K>>;

struct WeakPtrHash {
    template <typename T> size_t operator()(const WeakPtr<T>& w) const {
        return std::hash<ObjectID>()(w.getObjectID());
    }
};

// Record of one thread. Fields other than the worker pool and the task queue are used by their own thread only.
class ThreadData {
public:
    // Worker pool of a thread (behaviour in AsynQueue), shared with its two workers under mMutex.
    struct AsynQueueData {
        AsynQueueData();
        ~AsynQueueData();

        std::deque<AsynTask*, TwAllocator<AsynTask*>> mPending;
        TwHashSet<AsynTask*> mRunning;
        bx::Semaphore mSemaphore;
        bx::Mutex mMutex;
        bx::Thread mThread0;
        bx::Thread mThread1;
        bool mStarted;
    };

    ThreadData();
    ~ThreadData();
    ThreadData(const ThreadData&) = delete;
    ThreadData& operator=(const ThreadData&) = delete;

    // tid 0 is the calling thread; creates the record when there is none. Never null.
    static ThreadData* get(int tid);
    static void free(int tid);
    static void regWindowId(int wid);
    static void unRegWindowId(int wid);
    // 0 when wid is not registered.
    static int getThreadIDByWid(int wid);
    // Asserts that wid is registered.
    static ThreadData* getByWid(int wid);
    // Window ids registered for tid (0: the calling thread), in no particular order.
    static std::vector<int> getWindowInThread(int tid);
    // Ids of the threads that have a record, in no particular order.
    static std::vector<int> getThreadIds();

    AsynQueueData& getAsynQueueData() { return mAsynQueueData; }
    TaskQueue& getTaskQueue() { return mTaskQueue; }
    int getMainThreadID() const { return mMainThreadID; }
    int getMainThreadCount() const { return mMainThreadCount; }

    // Fields in record order.
    AsynQueueData mAsynQueueData;
    int mMainThreadID;
    int mMainThreadCount;
    // Script runtime fields (its class registry's base map, contexts by id, the context stack, bound objects).
    TwHashMap<stringT, stringT> mBaseMap;
    TwHashMap<int, JSContext*> contextTable;
    std::vector<JSContext*, TwAllocator<JSContext*>> contextStack;
    int contextDepth;
    TwHashMap<JSContext*, TwHashSet<WeakPtr<script::ScriptBinding>, WeakPtrHash>> bindingSets;
    TaskQueue mTaskQueue;
    // Reverse source maps by script name; the script runtime makes them, the record only destroys them.
    TwHashMap<stringT, std::shared_ptr<RevSourceMap>> mSourceMaps;

    static TwHashMap<int, ThreadData*>* mThreadDataMap;
    static bx::Mutex* mThisLock;
    static TwHashMap<int, int>* mWindowThreadMap;
    static bx::Mutex* mWindowThreadMapLock;
};

} // namespace tovri

// The main-thread mark: a thread is main while it holds at least one mark.
extern "C" {
int hf_getCurrentThreadID();
void hf_setMainThreadID();
int hf_getMainThreadID();
void hf_clearMainThreadID();
}

namespace tovri {
using ::hf_clearMainThreadID;
using ::hf_getCurrentThreadID;
using ::hf_getMainThreadID;
using ::hf_setMainThreadID;

// The main-thread test of single-threaded engine objects.
inline bool hf_isMainThread() {
    return hf_getMainThreadID() == hf_getCurrentThreadID();
}
} // namespace tovri
