/*
 * Checks that the static Profiler calls reach the installed profiler in order, that they do
 * nothing with the default one or with null, and that TimeMgr reports real elapsed time. The
 * installed profiler is shared by the process, so each test that swaps it puts the old one back.
 * The clock test holds each delta between the length of the sleep and a steady_clock reading taken
 * around it.
 */
#include "core/helper/Profiler.h"
#include "core/helper/TimeMgr.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace tovri;

namespace {

// Turns each call into a line of text, so one comparison checks both order and names.
struct Recorder : public IProfiler {
    void frameStart() override { calls.push_back("frame"); }
    void beginProfiler(unsigned, const char*, const char*, const char* name) override {
        // A null name is recorded as empty, since adding a null pointer to a string is not
        // allowed.
        calls.push_back(std::string("begin:") + (name ? name : ""));
    }
    void endProfiler() override { calls.push_back("end"); }
    void enterScript() override { calls.push_back("enter"); }
    void leaveScript() override { calls.push_back("leave"); }
    void logOutput(const char* text) override { calls.push_back(std::string("log:") + text); }
    std::vector<std::string> calls;
};

TEST(Profiler, ForwardsToTheInstalledProfilerInOrder) {
    Recorder r;
    IProfiler* old = Profiler::getImplement();
    Profiler::setImplement(&r);
    Profiler::frameStart();
    {
        // The watcher begins here and ends when the block closes, which gives the second of the
        // two "end" entries in a row.
        Profiler::Watcher outer(__LINE__, __FILE__, "f", "A::f");
        Profiler::begin(__LINE__, __FILE__, "g", "A::g");
        Profiler::end();
    }
    Profiler::enterScript();
    Profiler::leaveScript();
    Profiler::logOutput("x");
    TimeMgr clock;
    clock.tick();
    // The old profiler returns before r is destroyed, so that no later call reaches a dead object.
    // The tick above reported itself and gives the last begin and end.
    Profiler::setImplement(old);
    std::vector<std::string> expected{"frame", "begin:A::f", "begin:A::g",          "end", "end", "enter",
                                      "leave", "log:x",      "begin:TimeMgr::tick", "end"};
    EXPECT_EQ(r.calls, expected);
}

TEST(Profiler, DefaultAndNullProfilersDoNothing) {
    IProfiler* old = Profiler::getImplement();
    EXPECT_EQ(old, &gDummyProfiler);
    { Profiler::Watcher w(1, "f", "fn", nullptr); }
    Profiler::setImplement(nullptr); // torn-down container: calls do nothing
    Profiler::begin(1, "f", "fn", "n");
    Profiler::end();
    Profiler::frameStart();
    Profiler::setImplement(old);
}

TEST(TimeMgr, TicksReportMeasuredDeltas) {
    // Each delta is at least the sleep and at most the time measured around it (the machine may be slow).
    const auto since = [](std::chrono::steady_clock::time_point mark) {
        return std::chrono::duration<float>(std::chrono::steady_clock::now() - mark).count();
    };
    // Read before the clock is made, so the time since this mark covers the whole first delta.
    const auto made = std::chrono::steady_clock::now();
    TimeMgr clock;
    EXPECT_EQ(clock.deltaTime(), 0.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    // Taken just before the tick, this mark serves as the upper limit for the second delta.
    const auto firstTick = std::chrono::steady_clock::now();
    clock.tick();
    // The sleep is 40 ms; the bound leaves 1 ms for rounding.
    EXPECT_GE(clock.deltaTime(), 0.039f);
    EXPECT_LE(clock.deltaTime(), since(made) + 0.001f);
    float t0 = clock.time();
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
    clock.tick();
    EXPECT_GE(clock.deltaTime(), 0.0155f);
    EXPECT_LE(clock.deltaTime(), since(firstTick) + 0.001f);
    // The time is the tick's own later reading: it moved by the delta and no more than the time measured.
    EXPECT_GE(clock.time() - t0, clock.deltaTime() - 0.0001f);
    EXPECT_LE(clock.time() - t0, since(firstTick) + 0.001f);
    clock.reset();
    EXPECT_EQ(clock.deltaTime(), 0.0f);
}

} // namespace
