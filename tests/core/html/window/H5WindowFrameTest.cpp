// The window's frame: timers and end-of-frame tasks on a test clock, the tick's page events and painting.
#include "../support/H5WindowTestSupport.h"

#include <algorithm>
#include <limits>
#include <thread>

using namespace tovri;
using namespace windowtest;

namespace {

struct WindowFrameTest : WindowFixture {};

// --- Timers ---

TEST_F(WindowFrameTest, TimeoutFiresOnceInFirstTickAtItsTime) {
    // The fixture's clock stands at 10 seconds when a test begins, and the due times in these
    // tests count from there.
    ObjectPtr<H5Window> w(new H5Window(3101));
    w->loadBlank();
    script::ScriptVar fn = function(*w, "(function(){ globalThis.fired = (globalThis.fired || 0) + 1; })");
    ASSERT_TRUE(fn.isFunction());
    // Due at 10 + 1.5 = 11.5 seconds. The loop below stops just short of that at 11.49, and the
    // tick at exactly 11.5 must fire it.
    const uint32_t id = w->setTimeout(fn, 1500);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(w->hasTimeoutHandler(id));
    for (float t : {10.5f, 11.0f, 11.49f}) {
        setClock(t);
        w->tick();
        EXPECT_EQ(eval(*w, "String(globalThis.fired)"), "undefined") << t;
    }
    setClock(11.5f);
    w->tick();
    EXPECT_EQ(eval(*w, "String(globalThis.fired)"), "1");
    // Its handler goes at the next erase of the tick.
    setClock(11.6f);
    w->tick();
    EXPECT_FALSE(w->hasTimeoutHandler(id));
    setClock(20.0f);
    w->tick();
    EXPECT_EQ(eval(*w, "String(globalThis.fired)"), "1");
    // The id of a finished timer is not handed straight out again, so a late clear with the old id
    // does not hit the new timer.
    EXPECT_NE(w->setTimeout(fn, 10), id);
}

// One tick at 11.0 finds four timers due. The one set last comes first because it was due at 10.5;
// the three due at 11.0 keep the order in which they were set.
TEST_F(WindowFrameTest, EqualFireTimesRunInTheOrderTheyWereSet) {
    ObjectPtr<H5Window> w(new H5Window(3102));
    std::vector<int> order;
    for (int i = 0; i < 3; ++i)
        w->setInterval(1.0f, 1, [&order, i](uint32_t) { order.push_back(i); }, nullptr);
    w->setInterval(0.5f, 1, [&order](uint32_t) { order.push_back(9); }, nullptr);
    setClock(11.0f);
    w->tick();
    EXPECT_EQ(order, (std::vector<int>{9, 0, 1, 2}));
}

// A timer with no delay is due again as soon as it has run. It must still wait for the next tick,
// or the first tick would never end.
TEST_F(WindowFrameTest, IntervalOfZeroRunsOncePerTick) {
    ObjectPtr<H5Window> w(new H5Window(3103));
    int runs = 0;
    // A count of -1 repeats until the timer is cleared, where 1 fires once.
    w->setInterval(0.0f, -1, [&runs](uint32_t) { ++runs; }, nullptr);
    for (int i = 1; i <= 3; ++i) {
        setClock(10.0f + 0.016f * float(i));
        w->tick();
        EXPECT_EQ(runs, i);
    }
}

// Due times that pass between two ticks are dropped, not made up for. With a 0.1 second interval
// and ticks 0.25 apart, four ticks give four runs, although about ten intervals fit into that
// second.
TEST_F(WindowFrameTest, IntervalShorterThanTheTickFiresOncePerTick) {
    ObjectPtr<H5Window> w(new H5Window(3104));
    int runs = 0;
    w->setInterval(0.1f, -1, [&runs](uint32_t) { ++runs; }, nullptr);
    for (int i = 1; i <= 4; ++i) {
        setClock(10.0f + 0.25f * float(i));
        w->tick();
        EXPECT_EQ(runs, i);
    }
}

TEST_F(WindowFrameTest, ClearIntervalInsideItsOwnCallbackStopsIt) {
    ObjectPtr<H5Window> w(new H5Window(3105));
    w->loadBlank();
    // The delay here is in milliseconds, while setInterval takes seconds. With ticks 0.2 seconds
    // apart the timer is due in each one, so n would reach 5 if the clear after the second run had
    // no effect.
    const uint32_t id = w->setIntervalJS(function(*w, "(function(){ globalThis.n = (globalThis.n || 0) + 1; "
                                                      "if (globalThis.n == 2) globalThis.stop = true; })"),
                                         100);
    ASSERT_NE(id, 0u);
    for (int i = 1; i <= 5; ++i) {
        setClock(10.0f + 0.2f * float(i));
        w->tick();
        if (eval(*w, "String(globalThis.stop)") == "true") {
            // The script runtime cannot reach the window's methods yet: stop it the way "clearInterval" does.
            w->clearInterval(id);
        }
    }
    EXPECT_EQ(eval(*w, "String(globalThis.n)"), "2");
    // From inside the callback itself: the running timer is not re-armed.
    int runs = 0;
    // The callback stored in the window uses a plain pointer. A counted reference there would have
    // the window keep itself alive.
    H5Window* raw = w.get();
    w->setInterval(0.1f, -1, [&runs, raw](uint32_t self) {
        ++runs;
        raw->clearInterval(self);
    }, nullptr);
    for (int i = 1; i <= 3; ++i) {
        setClock(12.0f + 0.2f * float(i));
        w->tick();
    }
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(w->pendingTimerCount(), 0u);
}

// Timeouts and intervals share one set of ids, so either clear call works on both. Clearing 0 or
// an unknown id does nothing.
TEST_F(WindowFrameTest, ClearTimeoutStopsAnIntervalAndTheReverse) {
    ObjectPtr<H5Window> w(new H5Window(3106));
    int a = 0, b = 0;
    const uint32_t interval = w->setInterval(0.1f, -1, [&a](uint32_t) { ++a; }, nullptr);
    const uint32_t timeout = w->setInterval(0.1f, 1, [&b](uint32_t) { ++b; }, nullptr);
    w->clearTimeout(interval);
    w->clearInterval(timeout);
    w->clearInterval(0);
    w->clearInterval(999999);
    setClock(11.0f);
    w->tick();
    EXPECT_EQ(a + b, 0);
    EXPECT_EQ(w->pendingTimerCount(), 0u);
}

TEST_F(WindowFrameTest, ManyTimersFireByTimeThenInTheirOrderAfterClears) {
    ObjectPtr<H5Window> w(new H5Window(3111));
    // 300 one-shot timers over 17 distinct delays (many ties), set in a scrambled order; every seventh is cleared.
    struct Expect {
        int delayMs;
        int seq;
    };
    std::vector<Expect> expected;
    std::vector<int> fired;
    std::vector<uint32_t> ids;
    for (int seq = 0; seq < 300; ++seq) {
        // The remainder is taken before the multiplication, so delays run from 0 to 160 ms in
        // steps of 10 and are due well before the tick at 11.0. Timer 1 gets 37 % 17 * 10 = 30 ms,
        // timer 6 gets 222 % 17 * 10 = 10 ms.
        const int delayMs = (seq * 37) % 17 * 10;
        ids.push_back(w->setInterval(float(delayMs) / 1000.0f, 1, [&fired, seq](uint32_t) { fired.push_back(seq); },
                                     nullptr));
        expected.push_back({delayMs, seq});
    }
    // Removes 43 timers (0, 7, up to 294) from all over the queue, leaving 257 whose order must
    // not be disturbed. The same rule then thins out the expected list.
    for (int seq = 0; seq < 300; seq += 7)
        w->clearInterval(ids[size_t(seq)]);
    std::erase_if(expected, [](const Expect& e) { return e.seq % 7 == 0; });
    // Comparing seq on equal delays states the tie rule outright: the timer set earlier fires
    // earlier.
    std::stable_sort(expected.begin(), expected.end(), [](const Expect& a, const Expect& b) {
        return a.delayMs != b.delayMs ? a.delayMs < b.delayMs : a.seq < b.seq;
    });
    std::vector<int> want;
    for (const Expect& e : expected)
        want.push_back(e.seq);
    setClock(11.0f);
    w->tick();
    EXPECT_EQ(fired, want);
    EXPECT_EQ(w->pendingTimerCount(), 0u);
}

TEST_F(WindowFrameTest, TimerWithoutAFireTimeNeverFiresNorHoldsBackOthers) {
    ObjectPtr<H5Window> w(new H5Window(3112));
    std::vector<int> fired;
    TimerTask never;
    never.id = 777001;
    never.count = 1;
    // NaN compares false with any number, so it is neither before nor after another fire time.
    // Ordering by a plain less-than could leave such a task in front and block the timers behind
    // it. addTask takes the task as it is, which lets the test put this value in.
    never.fireTime = std::numeric_limits<double>::quiet_NaN();
    never.func = [&fired](uint32_t) { fired.push_back(0); };
    w->addTask(never);
    w->setInterval(0.5f, 1, [&fired](uint32_t) { fired.push_back(1); }, nullptr);
    w->setInterval(2.0f, 1, [&fired](uint32_t) { fired.push_back(2); }, nullptr);
    setClock(11.0f);
    w->tick();
    setClock(13.0f);
    w->tick();
    EXPECT_EQ(fired, (std::vector<int>{1, 2}));
    // The task without a time is not thrown away: it stays pending until it is cleared by its id.
    EXPECT_EQ(w->pendingTimerCount(), 1u);
    w->clearInterval(777001);
    EXPECT_EQ(w->pendingTimerCount(), 0u);
}

// Text is not run as code, unlike in browsers. The call still returns a usable id, and the
// variable stays undefined after the due time has passed.
TEST_F(WindowFrameTest, StringGivenToSetTimeoutGetsAnIdAndRunsNothing) {
    ObjectPtr<H5Window> w(new H5Window(3107));
    w->loadBlank();
    script::ScriptVar text(w->scriptState()->getContext(), "globalThis.ran = 1");
    const uint32_t id = w->setTimeout(text, 0);
    EXPECT_NE(id, 0u);
    setClock(11.0f);
    w->tick();
    w->tick();
    EXPECT_EQ(eval(*w, "String(globalThis.ran)"), "undefined");
    // Not a function: kept until the page goes.
    EXPECT_TRUE(w->hasTimeoutHandler(id));
}

TEST_F(WindowFrameTest, AnimationFrameRegisteredInsideOneRunsNextTick) {
    ObjectPtr<H5Window> w(new H5Window(3108));
    w->loadBlank();
    eval(*w, "globalThis.log = [];");
    script::ScriptVar inner = function(*w, "(function(){ globalThis.log.push('inner'); })");
    H5Window* raw = w.get();
    int outerRuns = 0;
    // End-of-frame tasks run inside the tick. One added while they run goes to the next tick, so a
    // callback that asks for another frame each time does not keep the tick from ending.
    w->callEndFrame([&]() {
        ++outerRuns;
        raw->requestAnimationFrame(inner);
    });
    w->tick();
    EXPECT_EQ(outerRuns, 1);
    EXPECT_EQ(eval(*w, "globalThis.log.join()"), "");
    w->tick();
    EXPECT_EQ(eval(*w, "globalThis.log.join()"), "inner");
    // Cancelled before its tick, so the log still holds the single entry from before.
    const uint32_t id = w->requestAnimationFrame(inner);
    w->cancelAnimationFrame(id);
    w->tick();
    EXPECT_EQ(eval(*w, "globalThis.log.join()"), "inner");
}

// The first task for a target and key wins and a later one is dropped, not swapped in, hence 1 and
// not 2. Another key on the same target is separate, and once the task has run the key is free
// again.
TEST_F(WindowFrameTest, OncePerTargetAndKeyUntilItRuns) {
    ObjectPtr<H5Window> w(new H5Window(3109));
    std::vector<int> ran;
    EventTarget* target = w.get();
    w->callEndFrameOnce(target, "scroll", [&]() { ran.push_back(1); });
    w->callEndFrameOnce(target, "scroll", [&]() { ran.push_back(2); });
    w->callEndFrameOnce(target, "other", [&]() { ran.push_back(3); });
    w->tick();
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
    w->callEndFrameOnce(target, "scroll", [&]() { ran.push_back(4); });
    w->tick();
    EXPECT_EQ(ran, (std::vector<int>{1, 3, 4}));
}

TEST_F(WindowFrameTest, WindowDestroyedInsideATimerEndsTheTick) {
    // The plain pointer is needed to call tick, since holder is emptied during that call. Once it
    // returns the window no longer exists, so the last check goes through the registry.
    auto* w = new H5Window(3110);
    ObjectPtr<H5Window> holder(w);
    bool later = false;
    // Due at 10.1, before the other timer at 10.2, so both fall into the one tick. The captured
    // reference drops the owner, and the tick must then return without running the second timer or
    // reading the window again.
    w->setInterval(0.1f, 1, [&holder](uint32_t) { holder = nullptr; }, nullptr);
    w->setInterval(0.2f, 1, [&later](uint32_t) { later = true; }, nullptr);
    setClock(11.0f);
    EXPECT_FALSE(w->tick());
    EXPECT_FALSE(later);
    EXPECT_EQ(H5Window::get(3110).get(), nullptr);
}

// --- Page events and painting ---

TEST_F(WindowFrameTest, LoadEventsFireOnTheSecondTick) {
    ObjectPtr<H5Window> w(new H5Window(3111));
    w->initWindow(320, 240, &draw, &host);
    w->loadBlank();
    eval(*w, "globalThis.log = [];");
    // Script values are not held past their page here: the runtime leaks a value kept after its context.
    w->setEventListener("onDOMContentLoaded", function(*w, "(function(){ globalThis.log.push('dom'); })"));
    w->setEventListener("onload", function(*w, "(function(){ globalThis.log.push('load'); })"));
    int loaded = 0;
    w->sigOnLoaded += [&loaded](H5Window*) { ++loaded; };
    w->tick();
    EXPECT_EQ(eval(*w, "globalThis.log.join()"), "");
    w->tick();
    EXPECT_EQ(eval(*w, "globalThis.log.join()"), "dom,load");
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(w->getDocument()->getWidth(), 320);
    // A further tick must not repeat the events, so the log stays the same.
    w->tick();
    EXPECT_EQ(eval(*w, "globalThis.log.join()"), "dom,load");
    // A second page gets "load" but not "DOMContentLoaded".
    w->loadBlank();
    // Emptied again so that an entry from the first page cannot pass for one from the second.
    eval(*w, "globalThis.log = [];");
    w->setEventListener("onDOMContentLoaded", function(*w, "(function(){ globalThis.log.push('dom'); })"));
    w->setEventListener("onload", function(*w, "(function(){ globalThis.log.push('load'); })"));
    w->tick();
    w->tick();
    EXPECT_EQ(eval(*w, "globalThis.log.join()"), "load");
}

// The return value tells the cases apart: -1 without a document, 0 when there is one but nothing
// was drawn. The tests below get 1 when a paint took place.
TEST_F(WindowFrameTest, PaintWithoutDocumentOrDrawingInterface) {
    ObjectPtr<H5Window> w(new H5Window(3112));
    EXPECT_EQ(w->paint(0), -1);
    w->loadBlank();
    EXPECT_EQ(w->paint(0), 0);
}

TEST_F(WindowFrameTest, RepaintIntervalThreePaintsEveryThirdTick) {
    ObjectPtr<H5Window> w(new H5Window(3113));
    w->initWindow(100, 100, &draw, &host);
    w->loadBlank();
    w->setRepaintInterval(3);
    std::vector<int> painted;
    for (int t = 1; t <= 9; ++t) {
        w->tick();
        if (w->paint(0) == 1)
            painted.push_back(t);
    }
    EXPECT_EQ(painted, (std::vector<int>{3, 6, 9}));
    w->tick();
    // This is tick 10, which the interval of 3 would skip. The argument 1 forces the paint, where
    // 0 leaves the decision to the window.
    EXPECT_EQ(w->paint(1), 1);
    EXPECT_EQ(draw.calls[0], "prePaint");
}

TEST_F(WindowFrameTest, RepaintIntervalZeroPaintsOnlyDirtyTicks) {
    ObjectPtr<H5Window> w(new H5Window(3114));
    w->initWindow(100, 100, &draw, &host);
    w->loadBlank();
    // Changes from loading the page have to be over first, or an early tick would paint too and
    // the list would not be just 2 and 5.
    settleWindow(*w);
    const bool dirty[] = {false, true, false, false, true, false};
    std::vector<int> painted;
    for (int t = 1; t <= 6; ++t) {
        if (dirty[t - 1])
            changeBody(*w);
        w->tick();
        if (w->paint(0) == 1)
            painted.push_back(t);
    }
    EXPECT_EQ(painted, (std::vector<int>{2, 5}));
    // A resize makes the next tick report a change.
    w->onWinSizeUpdate(200, 100);
    // tick returns whether something changed. The resize counts once: the next tick, with nothing
    // new, returns false.
    EXPECT_TRUE(w->tick());
    EXPECT_EQ(w->paint(0), 1);
    EXPECT_FALSE(w->tick());
}

// With an interval of 1 the paint comes a tick late: the change made at tick 2 is drawn at tick 3,
// and the quiet ticks draw nothing.
TEST_F(WindowFrameTest, RepaintIntervalOnePaintsOneTickAfterAChange) {
    ObjectPtr<H5Window> w(new H5Window(3115));
    w->initWindow(100, 100, &draw, &host);
    w->loadBlank();
    w->setRepaintInterval(1);
    settleWindow(*w);
    std::vector<int> painted;
    for (int t = 1; t <= 5; ++t) {
        if (t == 2)
            changeBody(*w);
        w->tick();
        if (w->paint(0) == 1)
            painted.push_back(t);
    }
    EXPECT_EQ(painted, (std::vector<int>{3}));
    painted.clear();
    // Nine ticks in a row each bring a change, yet only three paint, so steady changes are
    // gathered into fewer paints.
    for (int t = 6; t <= 14; ++t) {
        changeBody(*w);
        w->tick();
        if (w->paint(0) == 1)
            painted.push_back(t);
    }
    EXPECT_EQ(painted.size(), 3u);
}

TEST_F(WindowFrameTest, WithoutTheSkipByteEveryPaintDraws) {
    // Without leave to skip, the interval of 3 has no effect and four ticks give four paints.
    // paint returns 1 when it draws, so adding up the results counts them.
    draw.allowSkip = 0;
    ObjectPtr<H5Window> w(new H5Window(3116));
    w->initWindow(100, 100, &draw, &host);
    w->loadBlank();
    w->setRepaintInterval(3);
    int painted = 0;
    for (int t = 1; t <= 4; ++t) {
        w->tick();
        painted += w->paint(0);
    }
    EXPECT_EQ(painted, 4);
}

TEST_F(WindowFrameTest, ResizeReachesScriptsOnTheSecondTick) {
    ObjectPtr<H5Window> w(new H5Window(3117));
    w->initWindow(100, 100, &draw, &host);
    w->loadBlank();
    eval(*w, "globalThis.n = 0;");
    w->setEventListener("onresize", function(*w, "(function(e){ globalThis.n++; globalThis.t = e.__name; })"));
    // The new width can be read at once, but the script's listener is called in the second tick
    // after the change, and once.
    w->onWinSizeUpdate(300, 200);
    EXPECT_EQ(w->getWinWidth(), 300u);
    w->tick();
    EXPECT_EQ(eval(*w, "String(globalThis.n)"), "0");
    w->tick();
    EXPECT_EQ(eval(*w, "String(globalThis.n)"), "1");
    w->onScreenSizeUpdate(1024, 768);
    EXPECT_EQ(w->getScreenWidth(), 1024u);
}

// --- Registry ---

TEST_F(WindowFrameTest, LookUpKeepsTheWindowAliveForItsHolder) {
    auto* w = new H5Window(3118);
    ObjectPtr<H5Window> owner(w);
    std::atomic<int> stage{0};
    std::atomic<int> idSeen{0};
    std::thread other([&]() {
        // The reference is taken before stage becomes 1, and the main thread waits for that before
        // it lets its owner go. Otherwise the lookup could come too late and find no window.
        H5WindowRef ref = H5Window::get(3118);
        stage = 1;
        while (stage.load() != 2)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        idSeen = ref->getId();
    });
    while (stage.load() != 1)
        std::this_thread::yield();
    // The clock starts before the other thread may begin its sleep, so the wait covers the whole sleep. The
    // counter's milliseconds run on while the fixture's test clock holds the seconds still.
    const double before = bxutil::getTimeInMiniSecond() / 1000.0;
    stage = 2;
    // This release does not return while the other thread still holds its reference, so the time
    // spent here shows the wait.
    owner = nullptr;
    const double waited = bxutil::getTimeInMiniSecond() / 1000.0 - before;
    other.join();
    EXPECT_EQ(idSeen.load(), 3118);
    // The limit lies under the 50 ms sleep to leave room for coarse timers, yet well above what a
    // release that did not wait would take.
    EXPECT_GE(waited, 0.03);
    EXPECT_EQ(H5Window::get(3118).get(), nullptr);
}

TEST_F(WindowFrameTest, TickDoesNotReenterItself) {
    ObjectPtr<H5Window> w(new H5Window(3119));
    w->loadBlank();
    int inner = 0;
    H5Window* raw = w.get();
    w->callEndFrame([&]() {
        // The frame count is read around the nested call. A difference of 0 shows that tick
        // returned at once because the outer tick was still running.
        const uint32_t before = raw->getFrameCount();
        raw->tick();
        inner = int(raw->getFrameCount() - before);
    });
    w->tick();
    EXPECT_EQ(inner, 0);
}

} // namespace
