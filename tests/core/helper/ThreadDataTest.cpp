#include "core/helper/ThreadData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace tovri;

namespace {

TEST(ThreadData, UnmarkedThreadIsNotMainAndGetsARecord) {
    int mainId = -1, self = 0;
    ThreadData* record = nullptr;
    std::thread([&] {
        mainId = hf_getMainThreadID();
        self = hf_getCurrentThreadID();
        record = ThreadData::get(0);
    }).join();
    EXPECT_EQ(mainId, 0);
    EXPECT_NE(self, 0);
    EXPECT_EQ(ThreadData::get(self), record); // created as a side effect
    ThreadData::free(self);
}

TEST(ThreadData, TwoMarksAndOneClearLeaveTheThreadMain) {
    std::thread([] {
        hf_setMainThreadID();
        hf_setMainThreadID();
        EXPECT_TRUE(hf_isMainThread());
        hf_clearMainThreadID();
        EXPECT_TRUE(hf_isMainThread());
        EXPECT_EQ(hf_getMainThreadID(), hf_getCurrentThreadID());
        hf_clearMainThreadID();
        EXPECT_FALSE(hf_isMainThread());
        EXPECT_EQ(hf_getMainThreadID(), 0);
        ThreadData::free(0);
    }).join();
}

TEST(ThreadData, WindowIdsMapToThreads) {
    const int wid = 70001;
    EXPECT_EQ(ThreadData::getThreadIDByWid(wid), 0);
    ThreadData::regWindowId(wid);
    EXPECT_EQ(ThreadData::getThreadIDByWid(wid), hf_getCurrentThreadID());
    EXPECT_EQ(ThreadData::getByWid(wid), ThreadData::get(0));
    std::vector<int> mine = ThreadData::getWindowInThread(0);
    EXPECT_NE(std::find(mine.begin(), mine.end(), wid), mine.end());

    int other = 0;
    std::thread([&] {
        EXPECT_TRUE(ThreadData::getWindowInThread(0).empty());
        ThreadData::regWindowId(wid); // moves the id to this thread
        other = hf_getCurrentThreadID();
        ThreadData::free(0);
    }).join();
    EXPECT_EQ(ThreadData::getThreadIDByWid(wid), other);
    mine = ThreadData::getWindowInThread(0);
    EXPECT_EQ(std::find(mine.begin(), mine.end(), wid), mine.end());
    ThreadData::unRegWindowId(wid);
    EXPECT_EQ(ThreadData::getThreadIDByWid(wid), 0);
    ThreadData::unRegWindowId(wid); // absent: nothing
}

TEST(ThreadData, RecordsAreStableUntilFreed) {
    ThreadData* a = ThreadData::get(0);
    for (int i = 0; i < 50; ++i)
        std::thread([] {
            ThreadData::get(0);
            ThreadData::free(0);
        }).join();
    EXPECT_EQ(ThreadData::get(0), a);
    EXPECT_EQ(ThreadData::get(hf_getCurrentThreadID()), a);
}

} // namespace
