#include "../../support/Clocks.h"
#include "../../support/LogCapture.h"
#include "core/helper/AsynQueue.h"
#include "core/helper/Log.h"
#include "core/helper/TaskQueue.h"
#include "core/helper/ThreadData.h"
#include "core/html/window/H5Window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <pthread.h>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace tovri;

namespace {

struct RecordTask : public Task {
    RecordTask(std::string* log, char c) : mLog(log), mC(c) {}
    void run() override { *mLog += mC; }
    std::string* mLog;
    char mC;
};

TEST(TaskQueue, NullMarkEndsTheDrain) {
    TaskQueue q;
    std::string log;
    q.addTask(new RecordTask(&log, 'A'));
    q.addTask(static_cast<Task*>(nullptr));
    q.addTask(new RecordTask(&log, 'B'));
    EXPECT_TRUE(q.checkQueue());
    EXPECT_EQ(log, "A");
    EXPECT_EQ(q.size(), 1u);
    EXPECT_TRUE(q.checkQueue());
    EXPECT_EQ(log, "AB");
}

TEST(TaskQueue, EmptyOrNullFirstRunsNothing) {
    TaskQueue q;
    EXPECT_FALSE(q.checkQueue());
    q.addTask(static_cast<Task*>(nullptr));
    EXPECT_FALSE(q.checkQueue());
    EXPECT_EQ(q.size(), 0u); // the null was consumed
    EXPECT_EQ(q.popTask(), nullptr);
}

TEST(TaskQueue, TaskPostedByARunningTaskRunsInTheSameDrain) {
    TaskQueue q;
    std::string log;
    q.addTask([&] {
        log += "1";
        q.addTask([&] { log += "2"; });
    });
    EXPECT_TRUE(q.checkQueue());
    EXPECT_EQ(log, "12");
    EXPECT_EQ(q.size(), 0u);
}

TEST(TaskQueue, KeepsOrderAcrossGrowthAndWrap) {
    TaskQueue q;
    std::string log, expected;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 5; ++i)
            q.addTask(new RecordTask(&log, static_cast<char>('a' + i)));
        Task* t = q.popTask();
        t->run();
        delete t;
        for (int i = 5; i < 40; ++i)
            q.addTask(new RecordTask(&log, static_cast<char>('a' + i % 26)));
        q.stop();
        for (int i = 0; i < 40; ++i)
            expected += static_cast<char>('a' + i % 26);
    }
    EXPECT_EQ(log, expected);
}

TEST(ActionTask, FallbackOnlyWhenDestroyedUnrun) {
    int ran = 0, fell = 0;
    delete new ActionTask([&] { ++ran; }, [&] { ++fell; });
    EXPECT_EQ(fell, 1);
    ActionTask* t = new ActionTask([&] { ++ran; }, [&] { ++fell; });
    t->run();
    delete t;
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(fell, 1);
    {
        TaskQueue q; // a queue destroyed with tasks deletes them unrun
        q.addTask(new ActionTask([&] { ++ran; }, [&] { ++fell; }));
    }
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(fell, 2);
}

TEST(TaskQueue, PostsFromManyThreadsAllRunOnce) {
    TaskQueue q;
    std::atomic<int> count{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                q.addTask([&] { ++count; });
        });
    int drained = 0;
    while (drained < 10) {
        q.checkQueue();
        ++drained;
    }
    for (auto& t : threads)
        t.join();
    q.checkQueue();
    EXPECT_EQ(count.load(), 4000);
}

TEST(GlobalTaskQueue, RunsActionOrFallback) {
    int ran = 0, fell = 0;
    GlobalTaskQueue::addTask([&] { ++ran; }, [&] { ++fell; });
    GlobalTaskQueue::start();
    EXPECT_EQ(ran, 1);
    GlobalTaskQueue::addTask([&] { ++ran; }, [&] { ++fell; });
    EXPECT_TRUE(GlobalTaskQueue::checkQueue());
    GlobalTaskQueue::addTask([&] { ++ran; });
    GlobalTaskQueue::stop();
    EXPECT_EQ(ran, 3);
    EXPECT_EQ(fell, 0);
}

TEST(H5Window, RegistryAndMainMark) {
    EXPECT_EQ(H5Window::get(-1), nullptr);
    EXPECT_TRUE(ThreadData::getWindowInThread(0).empty());
    {
        ObjectPtr<H5Window> w1(new H5Window(11));
        ObjectPtr<H5Window> w2(new H5Window(12));
        EXPECT_TRUE(hf_isMainThread());
        EXPECT_EQ(H5Window::get(-1), w1.get());
        EXPECT_EQ(H5Window::get(12), w2.get());
        EXPECT_EQ(H5Window::get(13), nullptr);
        EXPECT_EQ(ThreadData::getThreadIDByWid(12), hf_getCurrentThreadID());
        EXPECT_EQ(H5Window::getAll().size(), 2u);
        w1 = nullptr;
        EXPECT_TRUE(hf_isMainThread()); // one window left
        EXPECT_EQ(H5Window::get(-1), w2.get());
        EXPECT_EQ(ThreadData::getThreadIDByWid(11), 0);
    }
    EXPECT_FALSE(hf_isMainThread());
    EXPECT_EQ(H5Window::get(-1), nullptr);
}

TEST(WindowTaskQueue, PostsToTheWindowOrTheCallersOwnQueue) {
    ObjectPtr<H5Window> w(new H5Window(21));
    std::string log;
    WindowTaskQueue::addTask(21, [&] { log += "w"; });
    WindowTaskQueue::addTask(-1, [&] { log += "first"; });
    EXPECT_EQ(log, "");
    w->tick();
    EXPECT_EQ(log, "wfirst");

    // No such window: the task waits in the posting thread's own queue, which that thread never drains.
    int ran = 0, fell = 0;
    std::thread([&] {
        WindowTaskQueue::addTask(
            999, [&] { ++ran; }, [&] { ++fell; });
        EXPECT_EQ(ThreadData::get(0)->getTaskQueue().size(), 1u);
        ThreadData::free(0); // the record goes: the task is deleted unrun
    }).join();
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(fell, 1);
    w = nullptr;
}

TEST(H5Window, ClearPageRunsEverythingPosted) {
    ObjectPtr<H5Window> w(new H5Window(22));
    int ran = 0;
    for (int i = 0; i < 3; ++i)
        WindowTaskQueue::addTask(22, [&] { ++ran; });
    w->clearPage();
    EXPECT_EQ(ran, 3);
    WindowTaskQueue::addTask(22, [&] { ++ran; });
    EXPECT_EQ(w->close(), 0); // close clears the page too; the window stays registered
    EXPECT_EQ(ran, 4);
    EXPECT_EQ(H5Window::get(22), w.get());
    w = nullptr;
}

std::string currentThreadName() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

// Ticks the window until cond holds (or a minute passes: only a hang takes that long).
template <typename Cond> bool tickUntil(H5Window* w, Cond cond) {
    return clocks::pollUntil(cond, [w] {
        if (w)
            w->tick();
    });
}

TEST(AsynQueue, JobsRunOnNamedWorkersAndCompleteOnTheWindowThread) {
    ObjectPtr<H5Window> w(new H5Window(31));
    std::mutex m;
    std::set<std::string> workerNames;
    std::atomic<int> completions{0};
    int windowThread = hf_getCurrentThreadID();
    std::atomic<bool> wrongThread{false};
    for (int i = 0; i < 8; ++i) {
        AsynQueue::addTask<std::string>(
            31,
            [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                std::lock_guard<std::mutex> lock(m);
                workerNames.insert(currentThreadName());
                return currentThreadName();
            },
            [&](const std::string& name) {
                if (hf_getCurrentThreadID() != windowThread || name.rfind("tovri.async", 0) != 0)
                    wrongThread = true;
                ++completions;
            },
            "named");
    }
    EXPECT_TRUE(tickUntil(w.get(), [&] { return completions.load() == 8; }));
    EXPECT_FALSE(wrongThread.load());
    for (const std::string& n : workerNames)
        EXPECT_TRUE(n == "tovri.async0" || n == "tovri.async1") << n;
    EXPECT_EQ(AsynQueue::getTaskCount(0), 0);
    AsynQueue::stop(0, false);
    w = nullptr;
}

TEST(AsynQueue, PlainJobAndDeducedResult) {
    ObjectPtr<H5Window> w(new H5Window(32));
    std::atomic<int> work{0};
    int result = 0;
    AsynQueue::addTask(32, [&] { ++work; });
    AsynQueue::addTask(
        32, [] { return 41 + 1; }, [&](int r) { result = r; }, nullptr);
    EXPECT_TRUE(tickUntil(w.get(), [&] { return work.load() == 1 && result == 42; }));
    AsynQueue::stop(0, false);
    w = nullptr;
}

TEST(AsynQueue, JobForWindowMinusOneCompletesOnTheGlobalQueue) {
    ThreadData::regWindowId(-1); // the container's pseudo-window on this thread
    std::atomic<int> completedOn{0};
    std::atomic<bool> done{false};
    AsynQueue::addTask<int>(
        -1, [] { return 1; },
        [&](int) {
            completedOn = hf_getCurrentThreadID();
            done = true;
        },
        "global");
    std::atomic<int> globalThread{0};
    std::thread global([&] {
        globalThread = hf_getCurrentThreadID();
        clocks::pollUntil([&] { return done.load(); }, [] { GlobalTaskQueue::checkQueue(); });
        ThreadData::free(0);
    });
    global.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(completedOn.load(), globalThread.load());
    AsynQueue::stop(0, false);
    ThreadData::unRegWindowId(-1);
}

struct Owned : public ReferrenceObject {
    explicit Owned(std::atomic<int>* deathThread) : mDeathThread(deathThread) {}
    ~Owned() override { *mDeathThread = hf_getCurrentThreadID(); }
    std::atomic<int>* mDeathThread;
};

TEST(AsynQueue, JobOfAGoneWindowNeverCompletesAndIsReleasedOnItsOwnThread) {
    ObjectPtr<H5Window> w(new H5Window(33));
    std::atomic<bool> release{false}, started{false};
    std::atomic<int> deathThread{0};
    bool completed = false;
    ObjectPtr<Owned> held(new Owned(&deathThread));
    AsynQueue::addTask<int>(
        33,
        [&release, &started] {
            started = true;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return 0;
        },
        [&completed, held](int) { completed = true; }, "orphan");
    held = nullptr; // the job holds the last reference
    EXPECT_TRUE(tickUntil(nullptr, [&] { return started.load(); }));
    w = nullptr; // the window goes while the job runs
    release = true;
    TaskQueue& own = ThreadData::get(0)->getTaskQueue();
    EXPECT_TRUE(tickUntil(nullptr, [&] { return own.size() > 0; }));
    EXPECT_EQ(deathThread.load(), 0); // not released on the worker
    own.checkQueue();
    EXPECT_FALSE(completed);
    EXPECT_EQ(deathThread.load(), hf_getCurrentThreadID());
    AsynQueue::stop(0, false);
}

// Runs until go; counts in cancelSeen once it sees itself cancelled while running.
struct SlowJob : public AsynTask {
    SlowJob(std::atomic<bool>* started, std::atomic<bool>* go, std::atomic<int>* cancelSeen,
            std::atomic<int>* completions, bool* validAtEnd)
        : mStarted(started), mGo(go), mCancelSeen(cancelSeen), mCompletions(completions), mValidAtEnd(validAtEnd) {}
    void run() override {
        *mStarted = true;
        bool seen = false;
        while (!*mGo) {
            if (!seen && !isValid()) {
                seen = true;
                ++*mCancelSeen;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void onComplete() override {
        *mValidAtEnd = isValid();
        ++*mCompletions;
    }
    const char* name() override { return "slow"; }
    std::atomic<bool>* mStarted;
    std::atomic<bool>* mGo;
    std::atomic<int>* mCancelSeen;
    std::atomic<int>* mCompletions;
    bool* mValidAtEnd;
};

TEST(AsynQueue, StopCancelsRunningDeletesPendingAndRestarts) {
    ObjectPtr<H5Window> w(new H5Window(34));
    std::atomic<bool> started0{false}, started1{false}, go{false};
    std::atomic<int> completions{0}, cancelSeen{0};
    bool valid0 = true, valid1 = true;
    AsynQueue::addTask(34, new SlowJob(&started0, &go, &cancelSeen, &completions, &valid0));
    AsynQueue::addTask(34, new SlowJob(&started1, &go, &cancelSeen, &completions, &valid1));
    EXPECT_TRUE(tickUntil(nullptr, [&] { return started0.load() && started1.load(); }));
    std::atomic<int> pendingRan{0};
    AsynQueue::addTask(34, [&] { ++pendingRan; }); // both workers busy: stays pending
    EXPECT_EQ(AsynQueue::getTaskCount(0), 3);
    // The jobs end once both have seen the stop cancel them (a time would let them end before the stop on a
    // loaded machine, and a free worker would then run the pending job).
    std::thread releaser([&] {
        clocks::pollUntil([&] { return cancelSeen.load() == 2; }, [] {});
        go = true;
    });
    AsynQueue::stop(0, false); // joins the workers after they finish
    releaser.join();
    EXPECT_EQ(cancelSeen.load(), 2);
    EXPECT_EQ(AsynQueue::getTaskCount(0), 0);
    EXPECT_EQ(pendingRan.load(), 0);
    w->tick();
    EXPECT_EQ(completions.load(), 2); // cancelled jobs still complete
    EXPECT_FALSE(valid0);
    EXPECT_FALSE(valid1);

    std::string name;
    AsynQueue::addTask<std::string>(
        34, [] { return currentThreadName(); }, [&](const std::string& n) { name = n; }, "again");
    EXPECT_TRUE(tickUntil(w.get(), [&] { return !name.empty(); }));
    EXPECT_TRUE(name == "tovri.async0" || name == "tovri.async1") << name;
    AsynQueue::stop(0, false);
    w = nullptr;
}

TEST(AsynQueue, OnlyClearKeepsWorkersRunning) {
    ObjectPtr<H5Window> w(new H5Window(35));
    std::atomic<int> ran{0};
    AsynQueue::addTask(35, [&] { ++ran; });
    EXPECT_TRUE(tickUntil(w.get(), [&] { return ran.load() == 1; }));
    AsynQueue::stop(0, true);
    AsynQueue::addTask(35, [&] { ++ran; });
    EXPECT_TRUE(tickUntil(w.get(), [&] { return ran.load() == 2; }));
    AsynQueue::stop(0, false);
    w = nullptr;
}

} // namespace

namespace {

TEST(TaskQueue, PooledActionTasksMayLeaveTheQueue) {
    TaskQueue a, b;
    int ran = 0, fell = 0;
    a.addTask([&] { ++ran; });
    a.addTask([&] { ++ran; }); // built in a's block pool
    Task* moved = a.popTask();
    b.addTask(moved); // drained by another queue
    EXPECT_TRUE(b.checkQueue());
    EXPECT_EQ(ran, 1);
    Task* owned = a.popTask(); // the caller owns it and deletes it unrun
    delete owned;
    GlobalTaskQueue::addTask([&] { ++ran; }, [&] { ++fell; });
    Task* global = GlobalTaskQueue::gTaskQueue.popTask();
    delete global; // destroyed unrun: the fallback runs
    EXPECT_EQ(fell, 1);
    for (int round = 0; round < 3; ++round) { // blocks are reused round after round
        for (int i = 0; i < 20; ++i)
            a.addTask([&] { ++ran; });
        EXPECT_TRUE(a.checkQueue());
    }
    EXPECT_EQ(ran, 61);
}

TEST(TaskQueue, NestedDrainOfTheSameQueueKeepsOrder) {
    TaskQueue q;
    std::string log;
    q.addTask([&] {
        log += "a";
        q.addTask([&] { log += "c"; });
        q.checkQueue(); // runs b, then c
    });
    q.addTask([&] { log += "b"; });
    q.checkQueue();
    EXPECT_EQ(log, "abc");
}

TEST(AsynQueue, RecordFreedWithRunningWorkersEndsThem) {
    std::atomic<int> ran{0};
    std::thread([&] {
        ObjectPtr<H5Window> w(new H5Window(36));
        AsynQueue::addTask(36, [&] { ++ran; });
        EXPECT_TRUE(tickUntil(w.get(), [&] { return ran.load() == 1; }));
        w = nullptr;
        ThreadData::free(0); // no stop: the record's destructor ends and joins the workers
    }).join();
    EXPECT_EQ(ran.load(), 1);
}

} // namespace

namespace {

bool hasRecord(int tid) {
    bx::MutexScope scope(*ThreadData::mThisLock);
    return ThreadData::mThreadDataMap->count(tid) != 0;
}

// A thread queues a job holding an object, its window goes while the job runs, and the thread frees its record
// and exits. The record's workers end first; the job never completes, and the object it held is released on that
// thread; no record is made again for the dead thread.
TEST(AsynQueue, FreedRecordReleasesTheJobOfAGoneWindowAndLeavesNoGhost) {
    std::atomic<bool> started{false}, release{false};
    std::atomic<int> deathThread{0};
    std::atomic<int> ownerTid{0};
    bool completed = false;
    std::thread releaser;
    std::thread owner([&] {
        ownerTid = hf_getCurrentThreadID();
        ObjectPtr<H5Window> w(new H5Window(37));
        ObjectPtr<Owned> held(new Owned(&deathThread));
        AsynQueue::addTask<int>(
            37,
            [&started, &release] {
                started = true;
                while (!release)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return 0;
            },
            [&completed, held](int) { completed = true; }, "held");
        held = nullptr;
        while (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        w = nullptr; // window 7 of the report: gone while the job runs
        releaser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            release = true;
        });
        ThreadData::free(0); // waits for the job, then drops the record
    });
    owner.join();
    releaser.join();
    EXPECT_FALSE(completed);
    EXPECT_EQ(deathThread.load(), ownerTid.load()) << "the held object is released on its thread";
    EXPECT_FALSE(hasRecord(ownerTid.load())) << "no record for the dead thread";
}

// Workers the system refuses are logged; jobs wait and run once a later start succeeds.
TEST(AsynQueue, WorkersThatFailToStartAreLoggedAndJobsRunOnALaterStart) {
    logcapture::LogCapture sink;
    log::regLogImplement(&sink);
    ObjectPtr<H5Window> w(new H5Window(38));
    std::atomic<int> ran{0};
    testhook::failWorkerStarts(2);
    AsynQueue::addTask(38, [&] { ++ran; });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(AsynQueue::getTaskCount(0), 1);
    {
        const auto lines = sink.snapshot();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].text, "AsynQueue: worker thread tovri.async0 failed to start");
        EXPECT_EQ(lines[1].text, "AsynQueue: worker thread tovri.async1 failed to start");
        EXPECT_EQ(lines[0].level, LL_Error);
    }
    // One worker refused, the other runs: both jobs run on it; the next job starts the missing one.
    testhook::failWorkerStarts(1);
    AsynQueue::addTask(38, [&] { ++ran; });
    EXPECT_TRUE(tickUntil(w.get(), [&] { return ran.load() == 2; }));
    std::string name;
    AsynQueue::addTask<std::string>(
        38, [] { return currentThreadName(); }, [&](const std::string& n) { name = n; }, "named");
    EXPECT_TRUE(tickUntil(w.get(), [&] { return !name.empty(); }));
    EXPECT_TRUE(name == "tovri.async0" || name == "tovri.async1") << name;
    EXPECT_EQ(ThreadData::get(0)->getAsynQueueData().mThread0.isRunning(), true);
    EXPECT_EQ(ThreadData::get(0)->getAsynQueueData().mThread1.isRunning(), true);
    AsynQueue::stop(0, false);
    w = nullptr;
    log::regLogImplement(nullptr);
    EXPECT_EQ(sink.snapshot().size(), 3u);
}

// Stress for ThreadSanitizer: many jobs over several windows, cancelled while they run, stopped and restarted.
TEST(AsynQueue, ManyJobsCancelledAndRestartedAcrossThreads) {
    std::atomic<int> completions{0}, runs{0}, validSeen{0};
    auto token = std::make_shared<int>(0); // each job holds a copy: all must be released at the end
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            const int wid = 40 + t;
            ObjectPtr<H5Window> w(new H5Window(wid));
            for (int round = 0; round < 5; ++round) {
                for (int i = 0; i < 20; ++i) {
                    AsynQueue::addTask<int>(
                        wid,
                        [&runs] {
                            ++runs;
                            return 1;
                        },
                        [&completions, token](int) { ++completions; }, "stress");
                }
                struct Probe : public AsynTask {
                    explicit Probe(std::atomic<int>* seen) : mSeen(seen) {}
                    void run() override {
                        for (int k = 0; k < 100; ++k)
                            if (isValid())
                                ++*mSeen;
                    }
                    void onComplete() override {}
                    std::atomic<int>* mSeen;
                };
                AsynQueue::addTask(wid, new Probe(&validSeen));
                // The first round lets a job run before it stops (a loaded machine may not start a worker
                // within the millisecond of the other rounds).
                if (round == 0)
                    clocks::pollUntil([&runs] { return runs.load() > 0; }, [] {});
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                AsynQueue::stop(0, round % 2 == 0); // cancels running jobs from this thread
                w->tick();
            }
            AsynQueue::stop(0, false);
            w->tick();
            w = nullptr;
            ThreadData::free(0);
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_LE(completions.load(), runs.load());
    EXPECT_GT(runs.load(), 0);
    EXPECT_EQ(token.use_count(), 1) << "every job, run, cancelled or dropped, is released";
}

} // namespace

namespace {
// Stress for ThreadSanitizer: jobs that queue a follow-up on their own pool while the owner stops it; follow-ups
// that land behind the stop run after a restart or are dropped when the record goes, never kept.
TEST(AsynQueue, JobsQueueingOnTheirOwnPoolWhileItStopsAreAllReleased) {
    std::atomic<int> runs{0};
    auto token = std::make_shared<int>(0); // each job holds a copy: all must be released at the end
    std::thread owner([&] {
        ObjectPtr<H5Window> w(new H5Window(61));
        for (int round = 0; round < 30; ++round) {
            for (int i = 0; i < 4; ++i)
                AsynQueue::addTask(61, [&runs, token] {
                    ++runs;
                    AsynQueue::addTask(61, [&runs, token] { ++runs; });
                });
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            AsynQueue::stop(0, false);
            w->tick();
        }
        AsynQueue::stop(0, false);
        w->tick();
        w = nullptr;
        ThreadData::free(0);
    });
    owner.join();
    EXPECT_GT(runs.load(), 0);
    EXPECT_EQ(token.use_count(), 1);
}
} // namespace
