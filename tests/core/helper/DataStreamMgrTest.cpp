/*
 * Checks how a stream's byte buffer grows and how the loader chain turns a uri into a stream. A
 * request first goes to the pre-load hooks, then to the loaders from newest to oldest, then to the
 * post-load hooks, which see a miss too. Async requests take the same route on a worker, or leave
 * it when a loader accepts them in dispatch, and their completions wait in the window's queue
 * until a tick. The hooks are static and shared by all managers, so the fixture clears them around
 * each test and keeps one live window for the queue.
 */
#include "../../support/Clocks.h"
#include "core/helper/AssetLoader.h"
#include "core/helper/DataStreamMgr.h"
#include "core/helper/LocalFileLoader.h"
#include "core/helper/Log.h"
#include "core/helper/TaskQueue.h"
#include "core/helper/ThreadData.h"
#include "core/html/window/H5Window.h"

#include "bundle/bundle.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace tovri;

namespace {

// The false argument makes the stream copy the bytes, so the caller's text may go away afterwards.
ObjectPtr<DataStream> makeStream(const char* text) {
    ObjectPtr<DataStream> s(new DataStream());
    s->setData(text, (unsigned)strlen(text), false);
    return s;
}

// Builds the string from the length, so zero bytes inside the data survive. The marker for a null
// stream keeps a miss apart from an empty stream, which gives "".
std::string textOf(const ObjectPtr<DataStream>& s) {
    return s ? std::string(s->getChars(), s->getLength()) : "<null>";
}

// A synchronous loader that serves one name and counts what it is asked.
class FakeLoader : public DataLoader {
public:
    // A null name is stored as an empty string, which loadData treats as serving nothing. Such a
    // loader still counts how often it was asked.
    FakeLoader(const char* tag, const char* serves) : mTag(tag), mServes(serves ? serves : "") {}
    ObjectPtr<DataStream> loadData(const Uri& uri) override {
        ++calls;
        if (!mServes.empty() && mServes == uri.getFullText().c_str()) {
            return makeStream(mTag.c_str());
        }
        return nullptr;
    }
    // Atomic because the async tests let a worker call loadData while the test thread owns the
    // loader.
    std::atomic<int> calls{0};

private:
    std::string mTag;
    std::string mServes;
};

// A loader that takes every request in dispatch and completes it when told to, like the http loader.
class DispatchLoader : public DataLoader {
public:
    // Returning true claims the request, so the chain must wait for the stored callback instead of
    // asking for the data with loadData.
    bool dispatch(const Uri& uri, LoadCallback callback) override {
        ++dispatched;
        pending.push_back({uri, callback});
        return true;
    }
    ObjectPtr<DataStream> loadData(const Uri&) override { return nullptr; }
    // Completes the oldest pending request through the window's queue.
    void completeNext(int wid, ObjectPtr<DataStream> stream, int code) {
        // Needs at least one pending request. The entry is copied and removed before the task is
        // queued, so the task owns its callback and uri, and a retry that dispatches again while
        // the task runs can append to the list freely.
        CallBackData d = pending.front();
        pending.erase(pending.begin());
        WindowTaskQueue::addTask(wid, [d, stream, code]() { d.callback(stream, d.uri, code); });
    }
    // Counts each request ever taken, while the pending list shrinks on completion, so the two
    // together tell a retry from a first try.
    int dispatched = 0;
    std::vector<CallBackData> pending;
};

// Reports itself as thread-safe and therefore has to lock, because lines may then arrive from
// worker threads while the test searches them.
struct CapturingSink : log::ILogImplement {
    void logOutput(JSContext*, ELogGroup, ELogLevel, const char* text) override {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(text);
    }
    bool isThreadSafe() override { return true; }
    bool saw(const std::string& needle) {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& l : lines) {
            if (l.find(needle) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

// Records how a load ended. The thread is noted at construction, so it must be created on the
// thread that is expected to get the callback. The callback keeps a pointer to this object, which
// must outlive the request. The code starts at -1 so that a reported 0 can be told from no call at
// all.
struct Completion {
    int calls = 0;
    std::string text;
    int code = -1;
    bool onCallerThread = false;
    std::thread::id caller = std::this_thread::get_id();
    LoadCallback callback() {
        return [this](const ObjectPtr<DataStream>& s, const Uri&, int c) {
            ++calls;
            text = textOf(s);
            code = c;
            onCallerThread = std::this_thread::get_id() == caller;
        };
    }
};

class LoaderChain : public ::testing::Test {
protected:
    void SetUp() override {
        DataStreamMgr::clear();
        // The process id and test name keep parallel or repeated runs out of each other's files.
        mRoot = fs::path(TW_TEST_BINARY_DIR) / ("chain_" + std::to_string(getpid()) + "_" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mRoot);
        fs::create_directories(mRoot / "bundle");
        fs::create_directories(mRoot / "disk");
        twbundle::setMainBundlePath((mRoot / "bundle").string());
        // Async completions are delivered through the queue of the window with this id, so it has
        // to exist before a test starts a load.
        mWindow = new H5Window(kWid);
    }
    void TearDown() override {
        delete mWindow;
        mWindow = nullptr;
        // Hooks capture locals of the test body by reference, and those are gone by now, so no
        // hook may stay registered for the next test.
        DataStreamMgr::clear();
        twbundle::setMainBundlePath("");
        log::regLogImplement(nullptr);
        fs::remove_all(mRoot);
    }
    void write(const fs::path& p, const std::string& content) {
        fs::create_directories(p.parent_path());
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before a loader opens the file.
        std::ofstream(p, std::ios::binary) << content;
    }
    // Ticks the window until done() or a minute passes (only a hang takes that long).
    template <typename F> bool pumpUntil(F done) {
        return clocks::pollUntil(done, [this] { mWindow->tick(); });
    }

    static constexpr int kWid = 7001;
    fs::path mRoot;
    H5Window* mWindow = nullptr;
};

} // namespace

// Growth reserves twice the needed length: 10 bytes give capacity 20, and 10 + 11 = 21 bytes give
// 42. Setting shorter data keeps the buffer and its capacity, while setting null with length 0
// drops both.
TEST(BinaryData, SetAndAppendFollowTheGrowthRules) {
    ObjectPtr<DataStream> s(new DataStream());
    s->appendData("0123456789", 10);
    EXPECT_EQ(10u, s->getLength());
    EXPECT_EQ(20u, s->getCapacity());
    s->appendData("abcdefghijk", 11); // 21 > 20: grows to 42
    EXPECT_EQ(42u, s->getCapacity());
    EXPECT_EQ("0123456789abcdefghijk", textOf(s));

    const uint8_t* before = s->getData();
    s->setData("xyz", 3, false); // fits: the buffer is reused
    EXPECT_EQ(before, s->getData());
    EXPECT_EQ(42u, s->getCapacity());
    EXPECT_EQ("xyz", textOf(s));

    s->setData(nullptr, 0, false);
    EXPECT_EQ(nullptr, s->getData());
    EXPECT_EQ(0u, s->getLength());
    EXPECT_EQ(0u, s->getCapacity());

    // With true as the last argument the stream adopts the pointer instead of copying, so the
    // memory must come from the matching allocator and must not be freed here. The four bytes are
    // 'a', 0, 'b', 0, and toString keeps them all.
    void* owned = memory::Malloc(4);
    memcpy(owned, "a\0b", 4);
    s->setData(owned, 4, true);
    EXPECT_EQ(owned, s->getData());
    stringT text = s->toString();
    EXPECT_EQ(4u, text.size());
    EXPECT_EQ('b', text[2]);

    // The source lies inside the stream's own buffer. The old block must stay readable until its
    // bytes are copied, or the second half of the result would be garbage.
    s->appendData(s->getData(), 4); // appending its own bytes across a move
    EXPECT_EQ(std::string("a\0b\0a\0b\0", 8), textOf(s));
}

// Capacity must stay above the length, so an append grows as soon as the total reaches the
// capacity, not only when it passes it. Starting from capacity 20, a total of 20 grows to 40,
// while 19 stays at 20.
TEST(BinaryData, AppendKeepsOneFreeByteAfterTheBytes) {
    struct Case {
        unsigned first;
        unsigned second;
        unsigned capacity; // after both appends
    };
    static const Case kCases[] = {
        {10, 10, 40}, // 20 bytes would fill capacity 20 exactly: grows
        {10, 9, 20},  // 19 bytes leave one free byte: no growth
        {1, 0, 2},
        {0, 5, 10},
    };
    static const char kBytes[32] = "abcdefghijklmnopqrstuvwxyz01234";
    for (const auto& c : kCases) {
        ObjectPtr<DataStream> s(new DataStream());
        s->appendData(kBytes, c.first);
        s->appendData(kBytes, c.second);
        EXPECT_EQ(c.first + c.second, s->getLength()) << c.first << "+" << c.second;
        EXPECT_EQ(c.capacity, s->getCapacity()) << c.first << "+" << c.second;
        EXPECT_GT(s->getCapacity(), s->getLength());
    }
}

TEST(BinaryData, HintsAndCounter) {
    // Other streams may be alive in the process, so the test compares against the starting count
    // rather than zero.
    const int live = DataStream::sCounter.live.load();
    {
        ObjectPtr<DataStream> s(new DataStream());
        EXPECT_EQ(live + 1, DataStream::sCounter.live.load());
        s->setHint("http_status_code", "200");
        // Setting a name again replaces its value, so one hint remains.
        s->setHint("http_status_code", "304");
        EXPECT_STREQ("304", s->getHint("http_status_code").c_str());
        EXPECT_EQ(1u, s->getHints()->size());
    }
    EXPECT_EQ(live, DataStream::sCounter.live.load());
}

// A new manager starts with the bundle loader ahead of the file loader. Loaders registered later
// are asked before earlier ones, and the first stream found ends the search, which is why the
// older loader is never called. Looking up an unknown id such as 0 gives null.
TEST_F(LoaderChain, NewestLoaderFirstAndFindLoader) {
    ObjectPtr<DataStreamMgr> mgr(new DataStreamMgr(kWid));
    ASSERT_EQ(2u, mgr->getLoaders().size());
    EXPECT_NE(nullptr, dynamic_cast<AssetLoader*>(mgr->getLoaders()[0].get()));
    EXPECT_NE(nullptr, dynamic_cast<LocalFileLoader*>(mgr->getLoaders()[1].get()));

    ObjectPtr<FakeLoader> older(new FakeLoader("older", "x://a"));
    ObjectPtr<FakeLoader> newer(new FakeLoader("newer", "x://a"));
    mgr->registerLoader(older);
    mgr->registerLoader(newer);
    EXPECT_EQ("newer", textOf(mgr->loadData(Uri("x://a"))));
    EXPECT_EQ(0, older->calls.load());
    EXPECT_EQ(older.get(), mgr->findLoader(older->getLowID()).get());
    EXPECT_EQ(nullptr, mgr->findLoader(0).get());
}

// A hook answers a request by filling the slot. A filled slot ends the load at once: no loader is
// asked and the post-load hooks stay silent.
TEST_F(LoaderChain, PreLoadHitSkipsLoadersAndPostLoad) {
    ObjectPtr<DataStreamMgr> mgr(new DataStreamMgr(kWid));
    ObjectPtr<FakeLoader> loader(new FakeLoader("loader", nullptr));
    mgr->registerLoader(loader);
    int pre = 0, post = 0, preWid = 0;
    DataStreamMgr::sigOnPreLoad += [&](int wid, const Uri& uri, ObjectPtr<DataStream>& slot) {
        ++pre;
        preWid = wid;
        if (uri.getFullText() == "x://cached") {
            slot = makeStream("cache");
        }
    };
    DataStreamMgr::sigOnPostLoad += [&](int, const Uri&, ObjectPtr<DataStream>& slot) {
        ++post;
        EXPECT_TRUE(slot.isNull());
        slot = makeStream("replaced");
    };
    EXPECT_EQ("cache", textOf(mgr->loadData(Uri("x://cached"))));
    EXPECT_EQ(1, pre);
    EXPECT_EQ(kWid, preWid);
    EXPECT_EQ(0, post);
    EXPECT_EQ(0, loader->calls.load());

    // A miss runs the post-load hooks even though every loader returned null, and they may replace the slot.
    EXPECT_EQ("replaced", textOf(mgr->loadData(Uri("x://miss"))));
    EXPECT_EQ(1, post);
    EXPECT_EQ(1, loader->calls.load());

    // Clearing removes both kinds of hook, so the next miss stays null and the pre-load count
    // remains at 2 from the two earlier requests.
    DataStreamMgr::clear();
    EXPECT_EQ("<null>", textOf(mgr->loadData(Uri("x://miss"))));
    EXPECT_EQ(2, pre);
}

TEST_F(LoaderChain, BundleIsAskedBeforeTheFileSystem) {
    const fs::path disk = mRoot / "disk/p.txt";
    write(disk, "disk");
    // The bundle copy sits at the absolute disk path placed below the bundle root. The leading
    // slash has to be dropped with relative_path, because joining an absolute path would discard
    // the bundle root and overwrite the disk file.
    write(mRoot / "bundle" / disk.relative_path(), "bundle");
    ObjectPtr<DataStreamMgr> mgr(new DataStreamMgr(kWid));
    const std::string url = "file://" + disk.string();
    EXPECT_EQ("bundle", textOf(mgr->loadData(Uri(url.c_str()))));
    fs::remove(mRoot / "bundle" / disk.relative_path());
    EXPECT_EQ("disk", textOf(mgr->loadData(Uri(url.c_str()))));
    EXPECT_EQ("disk", textOf(mgr->loadData(Uri(disk.c_str())))); // "/" paths are local files too
}

// The file loader refuses relative names, so only the bundle can answer them. An http address is
// looked up by its whole text, scheme and host included, and not by its path part alone.
TEST_F(LoaderChain, RelativeAndHttpNamesComeFromTheBundleOnly) {
    write(mRoot / "bundle/pages/p", "page");
    ObjectPtr<DataStreamMgr> mgr(new DataStreamMgr(kWid));
    EXPECT_EQ("page", textOf(mgr->loadData(Uri("pages/p"))));
    EXPECT_EQ("<null>", textOf(LocalFileLoader().loadData(Uri("pages/p"))));
    EXPECT_EQ("<null>", textOf(mgr->loadData(Uri("http://h/pages/p"))));
    write(mRoot / "bundle/http:/h/pages/p", "under the url text");
    EXPECT_EQ("under the url text", textOf(mgr->loadData(Uri("http://h/pages/p"))));
}

// An empty bundle file counts as a miss, so the chain moves on to the next loader, while an empty
// local file is a real result with length 0. Directories and missing files give null.
TEST_F(LoaderChain, EmptyFiles) {
    write(mRoot / "bundle/empty", "");
    write(mRoot / "disk/empty", "");
    EXPECT_TRUE(AssetLoader().loadData(Uri("empty")).isNull());
    ObjectPtr<DataStream> local = LocalFileLoader().loadData(Uri((mRoot / "disk/empty").c_str()));
    ASSERT_FALSE(local.isNull());
    EXPECT_EQ(0u, local->getLength());
    EXPECT_TRUE(LocalFileLoader().loadData(Uri((mRoot / "disk").c_str())).isNull()); // a directory
    EXPECT_TRUE(LocalFileLoader().loadData(Uri((mRoot / "disk/missing").c_str())).isNull());
}

TEST_F(LoaderChain, BundleIdentifiers) {
    CapturingSink sink;
    log::regLogImplement(&sink);
    // The name is not shortened during the lookup: the full identifier text, comma included, is
    // the path below the registered directory.
    write(mRoot / "other/bundleWithIdentifier:com.x.res,/img.png", "other bundle");
    twbundle::registerBundle("com.x.res", (mRoot / "other").string());
    EXPECT_EQ("other bundle", textOf(AssetLoader().loadData(Uri("bundleWithIdentifier:com.x.res,/img.png"))));
    EXPECT_TRUE(sink.saw("bundle with identifier : " + (mRoot / "other").string()));

    EXPECT_TRUE(AssetLoader().loadData(Uri("bundleWithIdentifier:com.none,/img.png")).isNull());
    EXPECT_TRUE(sink.saw("bundle with identifier : (null)"));
    EXPECT_TRUE(AssetLoader().loadData(Uri("bundleWithIdentifier:com.x.res")).isNull()); // no ",": no crash
    // The directory goes away in TearDown, so the registration is reset to an empty path.
    twbundle::registerBundle("com.x.res", "");
}

// The limit applies to where a path ends up, not to the presence of "..". "a/../in.txt" goes down
// and back up and is served, while "a/../../secret.txt" climbs one level above the bundle root and
// is refused. The target file really exists there, so a null result cannot come from a missing
// file.
TEST_F(LoaderChain, BundlePathsCannotClimbOutOfTheBundle) {
    CapturingSink sink;
    log::regLogImplement(&sink);
    write(mRoot / "secret.txt", "secret");
    write(mRoot / "bundle/in.txt", "inside");
    // The directory must exist, or the file system could not resolve "a/.." and the cases through
    // it would fail for another reason.
    fs::create_directories(mRoot / "bundle/a");
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case kCases[] = {
        {"../secret.txt", "<null>"},   {"a/../../secret.txt", "<null>"},
        {"./../secret.txt", "<null>"}, {"a/../in.txt", "inside"},
        {"/in.txt", "inside"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(c.expected, textOf(AssetLoader().loadData(Uri(c.name)))) << c.name;
    }
    EXPECT_TRUE(sink.saw("outside the bundle"));
}

TEST_F(LoaderChain, AsyncWorkerPathCompletesOnTheWindowThread) {
    write(mRoot / "disk/w.txt", "worker");
    ObjectPtr<DataStreamMgr> mgr(new DataStreamMgr(kWid));
    std::atomic<int> post{0};
    // Starts as true so that a hook that never ran fails the check below. Both values are atomic
    // because the hook writes them on a worker.
    std::atomic<bool> postOnCaller{true};
    const auto caller = std::this_thread::get_id();
    DataStreamMgr::sigOnPostLoad += [&](int, const Uri&, ObjectPtr<DataStream>&) {
        ++post;
        postOnCaller = std::this_thread::get_id() == caller;
    };
    Completion done;
    mgr->loadDataAsync(Uri((mRoot / "disk/w.txt").c_str()), done.callback());
    // The callback cannot have run yet, even if the worker is already finished, because its
    // completion waits for a tick.
    EXPECT_EQ(0, done.calls);
    ASSERT_TRUE(pumpUntil([&] { return done.calls > 0; }));
    EXPECT_EQ(1, done.calls);
    EXPECT_EQ("worker", done.text);
    EXPECT_EQ(0, done.code);
    EXPECT_TRUE(done.onCallerThread);
    EXPECT_EQ(1, post.load());
    EXPECT_FALSE(postOnCaller.load()); // the chain and its hooks ran on a worker
}

TEST_F(LoaderChain, AsyncPreLoadHitCompletesAtTheNextDrain) {
    ObjectPtr<DataStreamMgr> mgr(new DataStreamMgr(kWid));
    int post = 0;
    DataStreamMgr::sigOnPreLoad += [](int, const Uri&, ObjectPtr<DataStream>& slot) { slot = makeStream("hit"); };
    DataStreamMgr::sigOnPostLoad += [&](int, const Uri&, ObjectPtr<DataStream>&) { ++post; };
    Completion done;
    mgr->loadDataAsync(Uri("x://a"), done.callback());
    EXPECT_EQ(0, done.calls);
    // A single tick is enough here, since a pre-load hit queues its completion without a worker to
    // wait for.
    mWindow->tick();
    EXPECT_EQ(1, done.calls);
    EXPECT_EQ("hit", done.text);
    EXPECT_EQ(0, post);
}

// When a loader takes the request in dispatch, the data arrives after the chain has been left. The
// post-load hooks then run as part of the completion, so they run on the window thread and not on
// a worker.
TEST_F(LoaderChain, DispatchedRequestRunsPostLoadOnceOnTheWindowThread) {
    ObjectPtr<DataStreamMgr> mgr(new DataStreamMgr(kWid));
    ObjectPtr<DispatchLoader> http(new DispatchLoader());
    mgr->registerLoader(http);
    int post = 0;
    bool postOnCaller = false;
    const auto caller = std::this_thread::get_id();
    DataStreamMgr::sigOnPostLoad += [&](int, const Uri&, ObjectPtr<DataStream>&) {
        ++post;
        postOnCaller = std::this_thread::get_id() == caller;
    };
    Completion done;
    mgr->loadDataAsync(Uri("http://h/p"), done.callback());
    ASSERT_EQ(1u, http->pending.size());
    http->completeNext(kWid, makeStream("net"), 0);
    EXPECT_EQ(0, done.calls);
    mWindow->tick();
    EXPECT_EQ(1, done.calls);
    EXPECT_EQ("net", done.text);
    EXPECT_EQ(1, post);
    EXPECT_TRUE(postOnCaller);
}

// The default is one first try and three retries, hence four calls to a loader that never has the
// data. Only the last failure reaches the caller.
TEST_F(LoaderChain, RetryAsksTheChainFourTimesAndCallsBackOnce) {
    ObjectPtr<DataStreamMgr> mgr(new DataStreamMgr(kWid));
    ObjectPtr<FakeLoader> loader(new FakeLoader("never", nullptr));
    mgr->registerLoader(loader);
    Completion done;
    mgr->loadDataAsyncRetry(Uri("x://missing"), done.callback());
    ASSERT_TRUE(pumpUntil([&] { return done.calls > 0; }));
    // The extra ticks would expose a second callback or a fifth attempt still waiting in the
    // queue.
    for (int i = 0; i < 20; ++i) {
        mWindow->tick();
    }
    EXPECT_EQ(1, done.calls);
    EXPECT_EQ(4, loader->calls.load());
    EXPECT_EQ("<null>", done.text);
}

TEST_F(LoaderChain, AbortedTransferIsNeverRetried) {
    ObjectPtr<DataStreamMgr> mgr(new DataStreamMgr(kWid));
    ObjectPtr<DispatchLoader> http(new DispatchLoader());
    mgr->registerLoader(http);
    Completion done;
    mgr->loadDataAsyncRetry(Uri("http://h/p"), done.callback());
    // Code 42 ends the request on the first attempt, so the single callback comes while the
    // dispatch count is still 1.
    http->completeNext(kWid, nullptr, 42);
    mWindow->tick();
    EXPECT_EQ(1, done.calls);
    EXPECT_EQ(42, done.code);
    EXPECT_EQ(1, http->dispatched);

    // Another failure code is retried; a stream with a non-zero code comes back after the last try.
    Completion second;
    // The count of 1 allows one retry, so two attempts in total. The first failure with code 7
    // dispatches again within the same tick, which puts a new request in the list, and the second
    // one is reported.
    mgr->loadDataAsyncRetry(Uri("http://h/q"), 1, second.callback());
    http->completeNext(kWid, makeStream("partial"), 7);
    mWindow->tick();
    EXPECT_EQ(0, second.calls);
    ASSERT_EQ(1u, http->pending.size());
    http->completeNext(kWid, makeStream("partial"), 7);
    mWindow->tick();
    EXPECT_EQ(1, second.calls);
    EXPECT_EQ(7, second.code);
    EXPECT_EQ("partial", second.text);
}

// Without a window there is no queue to deliver through, so the callback runs inside the call
// itself, with null and code 0. Callers must be ready for that before loadDataAsync returns. The
// loaders are not asked, even for a name they could serve.
TEST_F(LoaderChain, GoneWindowCallsBackAtOnceWithNull) {
    ObjectPtr<DataStreamMgr> mgr(new DataStreamMgr(kWid + 1)); // no such window
    ObjectPtr<FakeLoader> loader(new FakeLoader("x", "x://a"));
    mgr->registerLoader(loader);
    Completion done;
    mgr->loadDataAsync(Uri("x://a"), done.callback());
    EXPECT_EQ(1, done.calls);
    EXPECT_EQ("<null>", done.text);
    EXPECT_EQ(0, done.code);

    Completion retried;
    mgr->loadDataAsyncRetry(Uri("x://a"), retried.callback());
    EXPECT_EQ(1, retried.calls);
    EXPECT_EQ(0, loader->calls.load());
}

TEST_F(LoaderChain, CompletionAfterTheWindowIsGoneRunsNoUserCode) {
    ObjectPtr<DispatchLoader> http(new DispatchLoader());
    int post = 0;
    DataStreamMgr::sigOnPostLoad += [&](int, const Uri&, ObjectPtr<DataStream>&) { ++post; };
    Completion done;
    {
        ObjectPtr<DataStreamMgr> mgr(new DataStreamMgr(kWid));
        mgr->registerLoader(http);
        mgr->loadDataAsync(Uri("http://h/p"), done.callback());
    } // the pending request keeps the manager alive
    delete mWindow;
    mWindow = nullptr;
    ASSERT_EQ(1u, http->pending.size());
    // The callback is invoked directly because the window's queue no longer exists.
    http->pending.front().callback(makeStream("late"), Uri("http://h/p"), 0);
    EXPECT_EQ(1, post); // the cache still sees the result
    EXPECT_EQ(0, done.calls);
    // The manager holds this loader, and the stored callback holds the manager, so dropping the
    // request breaks the cycle and lets both be freed.
    http->pending.clear();
    mWindow = new H5Window(kWid);
}

// Id -1 stands for the global context, which has no window. Completions land in the global queue,
// and the registered thread has to drain it itself instead of ticking a window.
TEST(LoaderChainGlobal, WorkerJobForGlobalContextCompletesOnTheGlobalQueue) {
    ThreadData::regWindowId(-1);
    const fs::path file = fs::path(TW_TEST_BINARY_DIR) / ("global_" + std::to_string(getpid()));
    std::ofstream(file) << "global";
    ObjectPtr<DataStreamMgr> mgr(new DataStreamMgr(-1));
    Completion done;
    mgr->loadDataAsync(Uri(file.c_str()), done.callback());
    clocks::pollUntil([&] { return done.calls != 0; }, [] { GlobalTaskQueue::checkQueue(); });
    EXPECT_EQ(1, done.calls);
    EXPECT_EQ("global", done.text);
    fs::remove(file);
    ThreadData::unRegWindowId(-1);
}
