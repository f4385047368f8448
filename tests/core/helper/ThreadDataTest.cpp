/*
 * Covers the registry of per-thread records, the main-thread mark and the map from window ids to
 * threads. Short-lived threads act on this shared state and are joined before their results are
 * read. An id of 0 stands for the calling thread, so tests that leave something behind must clean
 * up by explicit id.
 */
#include "core/helper/ThreadData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace tovri;

namespace {

// Looks through the list of ids instead of calling get, which would create the record it is asked
// about.
bool hasRecord(int tid) {
    const std::vector<int> ids = ThreadData::getThreadIds();
    return std::find(ids.begin(), ids.end(), tid) != ids.end();
}

// A thread's record goes when the thread ends, unless windows of it are still registered (the engine's shut-down
// ends their workers then).
TEST(ThreadData, UnmarkedThreadIsNotMainAndGetsARecordThatGoesWithIt) {
    int mainId = -1, self = 0;
    ThreadData* record = nullptr;
    bool had = false;
    std::thread([&] {
        mainId = hf_getMainThreadID();
        self = hf_getCurrentThreadID();
        record = ThreadData::get(0);
        had = hasRecord(self);
    }).join();
    EXPECT_EQ(mainId, 0);
    EXPECT_NE(self, 0);
    // The record is already gone here, so the pointer may be compared but not dereferenced.
    EXPECT_NE(record, nullptr); // created as a side effect
    EXPECT_TRUE(had);
    EXPECT_FALSE(hasRecord(self)) << "the record outlived its thread";

    const int kWindow = 987654;
    std::thread([&] {
        self = hf_getCurrentThreadID();
        ThreadData::regWindowId(kWindow);
        ThreadData::get(0);
    }).join();
    EXPECT_TRUE(hasRecord(self)) << "a thread that left a window keeps its record";
    // The window is unregistered first, then the record is freed by id, since its own thread has
    // ended and can no longer do it.
    ThreadData::unRegWindowId(kWindow);
    ThreadData::free(self);
    EXPECT_FALSE(hasRecord(self));
}

TEST(ThreadData, TwoMarksAndOneClearLeaveTheThreadMain) {
    std::thread([] {
        hf_setMainThreadID();
        hf_setMainThreadID();
        EXPECT_TRUE(hf_isMainThread());
        // Marks are counted: two marks need two clears before the thread stops being main.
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
    // The mapping outlives both the thread and its freed record until the id is unregistered,
    // which another thread may do.
    EXPECT_EQ(ThreadData::getThreadIDByWid(wid), other);
    mine = ThreadData::getWindowInThread(0);
    EXPECT_EQ(std::find(mine.begin(), mine.end(), wid), mine.end());
    ThreadData::unRegWindowId(wid);
    EXPECT_EQ(ThreadData::getThreadIDByWid(wid), 0);
    ThreadData::unRegWindowId(wid); // absent: nothing
}

TEST(ThreadData, RecordsAreStableUntilFreed) {
    ThreadData* a = ThreadData::get(0);
    // Adding and removing 50 other records must not move this one, because callers hold plain
    // pointers to it.
    for (int i = 0; i < 50; ++i)
        std::thread([] {
            ThreadData::get(0);
            ThreadData::free(0);
        }).join();
    EXPECT_EQ(ThreadData::get(0), a);
    EXPECT_EQ(ThreadData::get(hf_getCurrentThreadID()), a);
}

} // namespace
