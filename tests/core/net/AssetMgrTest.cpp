// The window's in-memory asset cache: first handler wins, collection of entries only the cache holds, and the
// 30-second spacing of collections in the tick.
#include "common/private/BxUtil.h"
#include "core/helper/Handler.h"
#include "core/helper/ThreadData.h"
#include "core/net/AssetMgr.h"

#include <gtest/gtest.h>

using tovri::AssetMgr;
using tovri::Handler;
using tovri::ObjectPtr;

namespace {

// Handlers belong to the thread marked as main.
struct MainThread : ::testing::Test {
    void SetUp() override { tovri::hf_setMainThreadID(); }
    void TearDown() override { tovri::hf_clearMainThreadID(); }
};
using AssetMgrTest = MainThread;

struct CountedHandler : Handler {
    static inline int sLive = 0;
    CountedHandler() { ++sLive; }
    ~CountedHandler() override { --sLive; }
};

TEST_F(AssetMgrTest, FirstHandlerStaysUnderItsName) {
    ObjectPtr<AssetMgr> cache = new AssetMgr();
    ObjectPtr<Handler> first = new Handler(1), second = new Handler(2);
    EXPECT_TRUE(cache->set("http://127.0.0.1/a.png", first));
    EXPECT_FALSE(cache->set("http://127.0.0.1/a.png", second));
    EXPECT_EQ(cache->get("http://127.0.0.1/a.png").get(), first.get());
    EXPECT_EQ(cache->count(), 1u);
    EXPECT_FALSE(cache->get(""));
    EXPECT_FALSE(cache->get("http://127.0.0.1/other.png"));
    EXPECT_FALSE(cache->set("n", nullptr));
    EXPECT_EQ(cache->count(), 1u);
    EXPECT_EQ(second->refCount(), 1);
}

TEST_F(AssetMgrTest, CollectionDropsWhatOnlyTheCacheHolds) {
    CountedHandler::sLive = 0;
    ObjectPtr<AssetMgr> cache = new AssetMgr();
    ObjectPtr<Handler> shown = new CountedHandler();
    cache->set("shown", shown);
    cache->set("alone", ObjectPtr<Handler>(new CountedHandler()));
    ASSERT_EQ(CountedHandler::sLive, 2);
    cache->gc();
    EXPECT_EQ(cache->count(), 1u);
    EXPECT_EQ(CountedHandler::sLive, 1);
    EXPECT_EQ(cache->get("shown").get(), shown.get());
    EXPECT_FALSE(cache->get("alone"));
    cache->clear();
    EXPECT_EQ(cache->count(), 0u);
    EXPECT_EQ(shown->refCount(), 1);
}

TEST_F(AssetMgrTest, TickCollectsOnlyAfterMoreThanThirtySeconds) {
    ObjectPtr<AssetMgr> cache = new AssetMgr();
    auto addLoose = [&](const char* name) { cache->set(name, ObjectPtr<Handler>(new Handler(1))); };
    struct Step {
        float at;       // test clock, seconds
        bool collected; // whether the loose entry added before this tick is gone after it
    };
    // The first collection comes at 100 s (the last one counts from 0); then 29 s later nothing, 30 s later
    // nothing (equal does not collect), 31 s later a collection.
    const Step steps[] = {{100.0f, true}, {129.0f, false}, {130.0f, false}, {131.0f, true}, {140.0f, false}};
    int n = 0;
    for (const Step& step : steps) {
        const std::string name = "loose" + std::to_string(n++);
        addLoose(name.c_str());
        bxutil::testhook::setTimeFromStart(step.at);
        cache->tick(0.016f);
        EXPECT_EQ(!cache->get(name.c_str()), step.collected) << "tick at " << step.at;
        cache->clear();
    }
    bxutil::testhook::clearTimeFromStart();
}

} // namespace
