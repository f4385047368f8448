/*
 * Runs keyframe clips against a test clock and checks which values they write and which events
 * they fire. A style sheet text is parsed, animate binds one or more of its rules to a test
 * element, and step moves that element to a given time, after which the tests read its opacity,
 * its collected events and the clip's state. Times are absolute seconds and are stepped forward in
 * order, because a clip's state depends on the steps before. The later tests call back into the
 * element from its own event handler, or sample it between two steps.
 */
#include <gtest/gtest.h>

#include <string>

#include "../support/AnimationTestElement.h"

using namespace tovri;
using namespace animtest;

namespace {

NameString name(const char* text) {
    NameString n;
    n.set(stringT(text));
    return n;
}

// The track is found by property name, and the cast supplies the value type that opacity is stored
// with, so this helper fits no property of another type. The clip index counts the clips of the
// element in the order of its animation names.
const H5CssAnimationClip::Track<H5CssNumber<float>>& opacityTrack(TestElement& e, size_t clip = 0) {
    auto* t = e.component.clips.getClip(clip).findTrack(name("opacity"));
    EXPECT_NE(t, nullptr);
    return static_cast<const H5CssAnimationClip::Track<H5CssNumber<float>>&>(*t);
}

// Members are built in this order and destroyed in reverse, so the registry exists before the
// element that takes its address and outlives it.
struct ClipFixture {
    TestClock clock;
    H5CssStyleController registry;
    TestElement element{&registry};
};

} // namespace

// A rule with only a 50% frame yields three frames: the given 0.2 at 0.5, and filled-in frames at
// 0 and 1 that hold 1, the default for opacity.
TEST(H5CssAnimationClip, MissingEndFramesTakeTheRegistryDefault) {
    ClipFixture f;
    H5StyleSheet sheet = sheetOf("@keyframes a { 50% { opacity: 0.2; font-size: 30px } }");
    f.element.animate(sheet, "a", "1s", "linear", "1", "0s", "normal", "none");
    ASSERT_EQ(f.element.component.clips.size(), 1u);
    H5CssAnimationClip& clip = f.element.component.clips.getClip(0);
    EXPECT_STREQ(clip.getName().c_str(), "a");
    EXPECT_EQ(clip.trackCount(), 1u); // font-size is not animatable and blocks nothing
    const auto& frames = opacityTrack(f.element).keyFrames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].time.mValue, 0.0f);
    EXPECT_EQ(frames[0].value.mValue, 1.0f);
    EXPECT_FLOAT_EQ(frames[1].time.mValue, 0.5f);
    EXPECT_FLOAT_EQ(frames[1].value.mValue, 0.2f);
    EXPECT_EQ(frames[2].time.mValue, 1.0f);
    EXPECT_EQ(frames[2].value.mValue, 1.0f);
}

// The selectors from and 0% name the same time, so only one of the two frames can remain. The two
// sheets swap their order to show that position in the rule decides, not the spelling.
TEST(H5CssAnimationClip, LaterStartFrameWins) {
    ClipFixture f;
    H5StyleSheet sheet = sheetOf("@keyframes a { from { opacity: 0.1 } 0% { opacity: 0.3 } to { opacity: 1 } }");
    f.element.animate(sheet, "a", "1s", "linear", "1", "0s", "normal", "none");
    EXPECT_FLOAT_EQ(opacityTrack(f.element).keyFrames()[0].value.mValue, 0.3f);
    // The second rule needs another name, since an unchanged name list keeps the clip that is
    // already there.
    H5StyleSheet sheet2 = sheetOf("@keyframes b { 0% { opacity: 0.3 } from { opacity: 0.1 } to { opacity: 1 } }");
    f.element.animate(sheet2, "b", "1s", "linear", "1", "0s", "normal", "none");
    EXPECT_FLOAT_EQ(opacityTrack(f.element).keyFrames()[0].value.mValue, 0.1f);
}

TEST(H5CssAnimationClip, DelayedSingleRunEvents) {
    ClipFixture f;
    f.element.style.opacity = 0.9f;
    H5StyleSheet sheet = sheetOf("@keyframes a { from { opacity: 0 } to { opacity: 1 } }");
    f.element.animate(sheet, "a", "2s", "linear", "1", "1s", "normal", "none");
    // With a delay of 1 s and a duration of 2 s, time 2.0 gives (2.0 - 1) / 2 = 0.5 and 2.99 gives
    // 0.995. The state is 0 while waiting and 1 while running. It is 2 only on the step that fires
    // the end event, and 3 from the following step on.
    struct Step {
        double at;
        const char* events;
        float opacity;
        int state;
    } steps[] = {
        {0.0, "", 0.9f, 0}, {0.99, "", 0.9f, 0},   {1.0, "animationstart:a", 0.0f, 1},
        {2.0, "", 0.5f, 1}, {2.99, "", 0.995f, 1}, {3.0, "animationend:a", 0.9f, 2},
        {3.1, "", 0.9f, 3}, {5.0, "", 0.9f, 3},
    };
    // The base value is the opacity when the clip was built.
    for (const Step& s : steps) {
        f.element.step(s.at);
        EXPECT_EQ(f.element.takeEvents(), s.events) << s.at;
        EXPECT_NEAR(f.element.style.opacity, s.opacity, 1e-5) << s.at;
        EXPECT_EQ(f.element.component.clips.getClip(0).getState(), s.state) << s.at;
    }
    // The set of clips counts as finished once its only clip has reached state 3.
    EXPECT_TRUE(f.element.component.clips.isFinished());
}

TEST(H5CssAnimationClip, IterationEvents) {
    ClipFixture f;
    H5StyleSheet sheet = sheetOf("@keyframes a { from { opacity: 0 } to { opacity: 1 } }");
    f.element.animate(sheet, "a", "1s", "linear", "3", "0s", "normal", "none");
    struct Step {
        double at;
        const char* events;
    } steps[] = {{0.0, "animationstart:a"},     {0.5, ""}, {1.0, "animationiteration:a"}, {1.5, ""},
                 {2.0, "animationiteration:a"}, {2.9, ""}, {3.0, "animationend:a"},       {3.5, ""}};
    for (const Step& s : steps) {
        f.element.step(s.at);
        EXPECT_EQ(f.element.takeEvents(), s.events) << s.at;
    }

    ClipFixture g;
    g.element.animate(sheet, "a", "1s", "linear", "3", "0s", "normal", "none");
    g.element.step(0.0);
    g.element.step(0.5);
    g.element.takeEvents();
    // The jump from 0.5 to 2.5 passes two iteration boundaries, at 1.0 and 2.0, yet one event is
    // expected: a step reports that the iteration changed, not how often.
    g.element.step(2.5);
    EXPECT_EQ(g.element.takeEvents(), "animationiteration:a");
    g.element.step(2.6);
    EXPECT_EQ(g.element.takeEvents(), "");
}

// An animation name without a matching rule still produces a clip, with an empty name and no
// tracks. It runs through its time like the others, so its events carry nothing after the colon
// and the opacity stays at 1.
TEST(H5CssAnimationClip, UnknownRuleStillFiresEvents) {
    ClipFixture f;
    H5StyleSheet sheet = sheetOf("@keyframes a { to { opacity: 0 } }");
    f.element.animate(sheet, "nosuch", "1s", "linear", "1", "0s", "normal", "none");
    ASSERT_EQ(f.element.component.clips.size(), 1u);
    EXPECT_STREQ(f.element.component.clips.getClip(0).getName().c_str(), "");
    EXPECT_EQ(f.element.component.clips.getClip(0).trackCount(), 0u);
    EXPECT_FALSE(f.element.step(0.0));
    EXPECT_EQ(f.element.takeEvents(), "animationstart:");
    f.element.step(1.0);
    EXPECT_EQ(f.element.takeEvents(), "animationend:");
    EXPECT_EQ(f.element.style.opacity, 1.0f);
}

TEST(H5CssAnimationClip, FillModes) {
    struct Case {
        const char* fill;
        const char* direction;
        float before, after;
    } cases[] = {
        {"none", "normal", 0.7f, 0.7f}, {"forwards", "normal", 0.7f, 0.8f},    {"backwards", "normal", 0.2f, 0.7f},
        {"both", "normal", 0.2f, 0.8f}, {"forwards", "alternate", 0.7f, 0.8f}, // the frame with the greatest time,
                                                                               // whatever the direction
    };
    H5StyleSheet sheet = sheetOf("@keyframes a { from { opacity: 0.2 } 50% { opacity: 0.5 } to { opacity: 0.8 } }");
    // Two iterations of 1 s after a 1 s delay cover the time from 1.0 to 3.0, so 0.5 lies before
    // the run and 3.5 after it. The base opacity of 0.7 shows through wherever the fill mode does
    // not apply.
    for (const Case& c : cases) {
        ClipFixture f;
        f.element.style.opacity = 0.7f;
        f.element.animate(sheet, "a", "1s", "linear", "2", "1s", c.direction, c.fill);
        f.element.step(0.5);
        EXPECT_FLOAT_EQ(f.element.style.opacity, c.before) << c.fill;
        // This step starts the clip. Without it the step at 3.5 would only start the run and not
        // yet end it.
        f.element.step(1.5);
        f.element.step(3.5);
        EXPECT_FLOAT_EQ(f.element.style.opacity, c.after) << c.fill << " " << c.direction;
    }
}

TEST(H5CssAnimationClip, EasingRestartsPerSegment) {
    ClipFixture f;
    H5StyleSheet sheet = sheetOf("@keyframes a { from { opacity: 0 } 50% { opacity: 0.5 } to { opacity: 1 } }");
    f.element.animate(sheet, "a", "1s", "ease-in", "1", "0s", "normal", "none");
    f.element.step(0.75);
    H5CssAnimationTimeingFunction fn;
    H5CssAnimationTimeingFunction::createView(fn, "ease-in");
    // Time 0.75 is halfway between the frames at 0.5 and 1, so the curve is asked at 0.5 and its
    // answer scales that segment's 0.5 rise. Easing the whole run instead would ask the curve at
    // 0.75.
    EXPECT_NEAR(f.element.style.opacity, 0.5f + 0.5f * fn.getYByX(0.5f), 1e-5);
}

// The run lasts from 1.0 to 2.0, so the first step already comes after its end. One step fires at
// most the start, and the end waits for the next one, so a listener sees both in order.
TEST(H5CssAnimationClip, StartAndEndInConsecutiveSteps) {
    ClipFixture f;
    H5StyleSheet sheet = sheetOf("@keyframes a { to { opacity: 0 } }");
    f.element.animate(sheet, "a", "1s", "linear", "1", "1s", "normal", "none");
    f.element.step(5.0);
    EXPECT_EQ(f.element.takeEvents(), "animationstart:a");
    f.element.step(5.1);
    EXPECT_EQ(f.element.takeEvents(), "animationend:a");
}

TEST(H5CssAnimationClip, SameNamesKeepRunningClips) {
    ClipFixture f;
    H5StyleSheet sheet = sheetOf("@keyframes a { to { opacity: 0 } } @keyframes b { to { color: red } }");
    f.element.animate(sheet, "a, b", "1s", "linear", "1", "0s", "normal", "none");
    // The address is kept to tell a surviving clip from a rebuilt one with the same name. The
    // second call changes the blanks in the list and the duration, and neither replaces the clip;
    // the third changes the names and does.
    H5CssAnimationClip* first = &f.element.component.clips.getClip(0);
    f.element.animate(sheet, "a,b", "2s", "linear", "1", "0s", "normal", "none");
    EXPECT_EQ(&f.element.component.clips.getClip(0), first);
    f.element.animate(sheet, "b", "2s", "linear", "1", "0s", "normal", "none");
    EXPECT_EQ(f.element.component.clips.size(), 1u);
    EXPECT_STREQ(f.element.component.clips.getClip(0).getName().c_str(), "b");
}

TEST(H5CssAnimationClip, HandlerThatStopsTheElementIsSafe) {
    H5StyleSheet sheet = sheetOf("@keyframes a { to { opacity: 0 } } @keyframes b { to { opacity: 0.5 } }");
    for (const char* stopAt : {"animationstart:a", "animationend:a", "animationiteration:a"}) {
        ClipFixture f;
        // Two iterations are needed for the iteration event to occur at 1.0. Listing a before b
        // puts the stop ahead of b's event in the same step.
        f.element.animate(sheet, "a, b", "1s", "linear", "2", "0s", "normal", "none");
        std::string when = stopAt;
        // The handler runs in the middle of a step, so stop removes the clips while the step is
        // still going through them.
        f.element.onEvent = [&](const std::string& e) {
            if (e == when)
                f.element.component.stop();
        };
        for (double t = 0.0; t < 3.0; t += 0.25)
            f.element.step(t);
        EXPECT_EQ(f.element.component.clips.size(), 0u) << stopAt;
        EXPECT_EQ(f.element.component.animations.getAnimationCount(), 0u);
        EXPECT_TRUE(f.element.component.isFinished());
        // No event of b, or of a, after the stop.
        EXPECT_EQ(f.element.events.back(), when);
    }
}

TEST(H5CssAnimationClip, HandlerThatRestartsAnimationsIsSafe) {
    ClipFixture f;
    H5StyleSheet sheet = sheetOf("@keyframes a { to { opacity: 0 } } @keyframes b { to { opacity: 0.5 } }");
    f.element.animate(sheet, "a, b", "1s", "linear", "1", "0s", "normal", "none");
    int restarts = 0;
    f.element.onEvent = [&](const std::string& e) {
        // The old b is due to end in this same step, but the new list replaces it first, so its
        // end event must not appear. The counter limits the restart to one.
        if (e == "animationend:a" && restarts++ == 0)
            f.element.animate(sheet, "b", "1s", "linear", "1", "0s", "normal", "none");
    };
    f.element.step(0.0);
    f.element.step(1.0);
    EXPECT_EQ(f.element.takeEvents(), "animationstart:a animationstart:b animationend:a");
    ASSERT_EQ(f.element.component.clips.size(), 1u);
    // Repeating the same time is enough to start the new b, which has no delay and was created at
    // 1.0. It therefore ends at 2.0.
    f.element.step(1.0);
    EXPECT_EQ(f.element.takeEvents(), "animationstart:b");
    f.element.step(2.0);
    EXPECT_EQ(f.element.takeEvents(), "animationend:b");
}

// A sample between two steps writes the clip's values at the engine clock and fires nothing; the states stay for
// the next step, which fires the events due.
TEST(H5CssAnimationClip, SampleWritesValuesWithoutStatesOrEvents) {
    ClipFixture f;
    f.element.style.opacity = 0.9f;
    H5StyleSheet sheet = sheetOf("@keyframes a { from { opacity: 0 } to { opacity: 1 } }");
    f.element.animate(sheet, "a", "2s", "linear", "1", "1s", "normal", "none");
    struct Sample {
        double at;
        float opacity;
    } samples[] = {{0.5, 0.9f}, {2.0, 0.5f}, {3.5, 0.9f}};
    for (const Sample& s : samples) {
        // The clock is set by hand to the time that is passed to sample, so both agree.
        TestClock::now = s.at;
        f.element.component.sample(s.at, f.element);
        EXPECT_NEAR(f.element.style.opacity, s.opacity, 1e-5) << s.at;
        EXPECT_EQ(f.element.takeEvents(), "") << s.at;
        EXPECT_EQ(f.element.component.clips.getClip(0).getState(), H5CssAnimationClip::kWaiting) << s.at;
    }
    // Three samples, one of them past the end at 3.0, left the clip waiting, so the start is still
    // due here and the end follows one step later.
    f.element.step(3.5);
    EXPECT_EQ(f.element.takeEvents(), "animationstart:a");
    f.element.step(3.6);
    EXPECT_EQ(f.element.takeEvents(), "animationend:a");
}
