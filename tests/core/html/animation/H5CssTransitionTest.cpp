/*
 * Checks transitions from the style change that starts them to their last event. A TransitionScope
 * saves the styles of marked elements before a change, and once it has closed, the element's
 * component holds a transition for each usable name in its transition lists. Calls to step() then
 * move each transition through its states, write the blended value and fire events, which
 * takeEvents() hands over as one string. Further tests cover changes made from inside an event
 * handler and samples taken between steps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../support/AnimationTestElement.h"

using namespace tovri;
using namespace animtest;

namespace {

// The four texts are parallel lists: the entry at a position in durations, timing and delays
// belongs to the name at that position.
struct TransitionFixture {
    TestClock clock;
    H5CssStyleController registry;
    TestElement element{&registry};

    TransitionFixture(const char* names, const char* durations = "", const char* timing = "", const char* delays = "") {
        // Needed for every test built on this fixture: a scope saves nothing for an unmarked root,
        // and no transition would start.
        element.mark = true;
        element.transitionName = names;
        element.transitionDuration = durations;
        element.transitionTiming = timing;
        element.transitionDelay = delays;
    }
    // A style change inside a scope, as the element's update and the style setter make it.
    template <class F> void change(F&& f) {
        // Must be created before f runs, to save the start values, and must close after it, when
        // the end values are in the style.
        TransitionScope scope(&element);
        f(element);
    }
    H5CssLength& width() { return element.length(H5CssAnimField::Width); }
};

} // namespace

TEST(H5CssTransition, WithoutDurationJumpsAndEnds) {
    TransitionFixture f("width");
    f.width() = H5CssLength(10.0f, H5CssLength::kUnitPx);
    f.change([](TestElement& e) { e.length(H5CssAnimField::Width) = H5CssLength(50.0f, H5CssLength::kUnitPx); });
    ASSERT_EQ(f.element.component.transitions.size(), 1u);
    // The cascade already wrote 50; the first step shows the end value, which is no change.
    f.width() = H5CssLength(10.0f, H5CssLength::kUnitPx);
    EXPECT_TRUE(f.element.step(0.0));
    EXPECT_EQ(f.element.takeEvents(), "transitionstart:width");
    EXPECT_EQ(f.width().mValue, 50.0f);
    EXPECT_FALSE(f.element.step(0.1));
    EXPECT_EQ(f.element.takeEvents(), "transitionend:width");
    // The end event does not yet finish the list. One more step, which fires nothing, moves the
    // transition to kDone.
    EXPECT_FALSE(f.element.component.transitions.isFinished());
    f.element.step(0.2);
    EXPECT_EQ(f.element.takeEvents(), "");
    EXPECT_TRUE(f.element.component.transitions.isFinished());
    EXPECT_EQ(f.element.component.transitions.find("width")->mState, H5CssTransitionBase::kDone);
}

TEST(H5CssTransition, MissingDurationsAreZeroNotRepeated) {
    // Two names but one duration: left gets 1 s and top gets 0, where CSS itself would repeat the
    // list.
    TransitionFixture f("left top", "1s");
    f.change([](TestElement& e) {
        e.length(H5CssAnimField::Left) = H5CssLength(100.0f, H5CssLength::kUnitPx);
        e.length(H5CssAnimField::Top) = H5CssLength(100.0f, H5CssLength::kUnitPx);
    });
    auto& list = f.element.component.transitions;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_FLOAT_EQ(list.find("left")->mDuration, 1.0f);
    EXPECT_FLOAT_EQ(list.find("top")->mDuration, 0.0f);
}

TEST(H5CssTransition, NameListsSplitAtBlanksOnly) {
    struct Case {
        const char* names;
        size_t count;
    } cases[] = {{"width, height", 1},    {"width,height", 0}, {"all", 0}, {"opacity width foo", 2}, {"", 0},
                 {"font-size opacity", 1}};
    for (const Case& c : cases) {
        TransitionFixture f(c.names, "1s");
        // An empty change is enough, because starting depends on the names and not on whether a
        // value differs.
        f.change([](TestElement&) {});
        EXPECT_EQ(f.element.component.transitions.size(), c.count) << c.names;
    }
    // "width," keeps its comma and names nothing; "height" transitions.
    TransitionFixture f("width, height", "1s");
    f.change([](TestElement&) {});
    EXPECT_NE(f.element.component.transitions.find("height"), nullptr);
}

TEST(H5CssTransition, FirstOccurrenceWinsAndTimingFunctionsSplitAtCommas) {
    // The third entries belong to the repeated "width" and are dropped with it, so width keeps 1 s
    // and 0 s. Commas inside the parentheses do not split, and the "linear" after the bezier
    // belongs to the same entry without effect.
    TransitionFixture f("width height width", "1s 2s 3s", "ease-in, cubic-bezier(0.1, 0.2, 0.3, 0.4) linear",
                        "0s 1s 2s");
    f.change([](TestElement&) {});
    auto& list = f.element.component.transitions;
    ASSERT_EQ(list.size(), 2u);
    H5CssTransitionBase* w = list.find("width");
    EXPECT_FLOAT_EQ(w->mDuration, 1.0f);
    EXPECT_FLOAT_EQ(w->mDelay, 0.0f);
    H5CssAnimationTimeingFunction easeIn;
    H5CssAnimationTimeingFunction::createView(easeIn, "ease-in");
    EXPECT_FLOAT_EQ(w->mTimingFunction.x1, easeIn.x1);
    EXPECT_FLOAT_EQ(w->mTimingFunction.y2, easeIn.y2);
    H5CssTransitionBase* h = list.find("height");
    EXPECT_FLOAT_EQ(h->mDuration, 2.0f);
    EXPECT_FLOAT_EQ(h->mTimingFunction.x1, 0.1f);
    EXPECT_FLOAT_EQ(h->mTimingFunction.y2, 0.4f);
    EXPECT_STREQ(h->mProperty.c_str(), "height");
}

TEST(H5CssTransition, DelayThenEasedBlendThenEnd) {
    TransitionFixture f("opacity", "1s", "", "0.5s");
    f.element.style.opacity = 0.0f;
    f.change([](TestElement& e) { e.style.opacity = 1.0f; });
    H5CssAnimationTimeingFunction ease;
    H5CssAnimationTimeingFunction::createView(ease, "ease");
    struct Step {
        double at;
        float opacity;
        // With a delay of 0.5 s and a duration of 1 s, progress is the time minus 0.5: step 1.25
        // shows the eased value at 0.75. The empty timing text means "ease". Until the delay is
        // over, the start value is shown and no event fires.
        const char* events;
    } steps[] = {{0.0, 0.0f, ""},
                 {0.49, 0.0f, ""},
                 {0.5, 0.0f, "transitionstart:opacity"},
                 {1.0, ease.getYByX(0.5f), ""},
                 {1.25, ease.getYByX(0.75f), ""},
                 {1.5, 1.0f, "transitionend:opacity"},
                 {2.0, 1.0f, ""}};
    for (const Step& s : steps) {
        f.element.step(s.at);
        EXPECT_NEAR(f.element.style.opacity, s.opacity, 1e-5) << s.at;
        EXPECT_EQ(f.element.takeEvents(), s.events) << s.at;
    }
}

TEST(H5CssTransition, OnlyMarkedChildrenAreDescended) {
    H5CssStyleController registry;
    TestClock clock;
    TestElement root(&registry), child(&registry), grandchild(&registry), marked(&registry);
    for (TestElement* e : {&root, &child, &grandchild, &marked})
        e->transitionName = "opacity", e->transitionDuration = "1s";
    root.mark = true;
    child.mark = false; // unmarked child between root and its marked grandchild
    grandchild.mark = true;
    marked.mark = true;
    // The null entry has to be skipped without disturbing the children after it.
    root.children = {&child, nullptr, &marked};
    child.children = {&grandchild};
    {
        TransitionScope scope(&root);
        // Root and its marked child. The grandchild has a mark too, but is not reached because the
        // walk stops at its unmarked parent.
        EXPECT_EQ(scope.savedCount(), 2u);
        for (TestElement* e : {&root, &child, &grandchild, &marked})
            e->style.opacity = 0.5f;
    }
    EXPECT_EQ(root.component.transitions.size(), 1u);
    EXPECT_EQ(marked.component.transitions.size(), 1u);
    EXPECT_EQ(child.component.transitions.size(), 0u);
    EXPECT_EQ(grandchild.component.transitions.size(), 0u);
    // The saved start value is the one before the change.
    root.step(0.5);
    // Opacity goes from 1 to 0.5, and "ease" is at about 0.8024 at half time, so the value is
    // about 1 - 0.5 * 0.8024 = 0.599.
    EXPECT_NEAR(root.style.opacity, 1.0f - 0.5f * 0.8024033f, 1e-3);
}

TEST(H5CssTransition, UnmarkedRootSavesNothing) {
    H5CssStyleController registry;
    TestElement root(&registry);
    root.transitionName = "opacity";
    TransitionScope scope(&root);
    EXPECT_EQ(scope.savedCount(), 0u);
}

TEST(H5CssTransition, KeywordOrNonFiniteEndsJumpToTheEnd) {
    struct Case {
        const char* property;
        H5CssAnimField field;
        H5CssLength from, to;
    } cases[] = {
        {"width", H5CssAnimField::Width, H5CssLength::kAuto, H5CssLength(100.0f, H5CssLength::kUnitPx)},
        {"margin-left", H5CssAnimField::MarginLeft, H5CssLength(10.0f, H5CssLength::kUnitPx), H5CssLength::kAuto},
        {"left", H5CssAnimField::Left, H5CssLength(NAN, H5CssLength::kUnitPx), H5CssLength(8.0f, H5CssLength::kUnitPx)},
    };
    for (const Case& c : cases) {
        // The delay of 2 s and the duration of 1 s are there to be skipped: when an end cannot be
        // blended, the start event comes at 0.0 and the end event at 0.01.
        TransitionFixture f(c.property, "1s", "linear", "2s");
        f.element.length(c.field) = c.from;
        f.change([&](TestElement& e) { e.length(c.field) = c.to; });
        // 55 equals neither end of any case, so the value read after the step must have been
        // written by it.
        f.element.length(c.field) = H5CssLength(55.0f, H5CssLength::kUnitPx);
        f.element.step(0.0);
        EXPECT_EQ(f.element.takeEvents(), std::string("transitionstart:") + c.property) << c.property;
        // A keyword length carries the number 0, so the comparison of mType below is what tells
        // auto from a real zero.
        EXPECT_EQ(f.element.length(c.field).mValue, c.to.isKeyword() ? 0.0f : c.to.mValue) << c.property;
        EXPECT_EQ(f.element.length(c.field).mType, c.to.mType) << c.property;
        f.element.step(0.01);
        EXPECT_EQ(f.element.takeEvents(), std::string("transitionend:") + c.property) << c.property;
    }
    TransitionFixture o("opacity", "1s", "linear");
    o.element.style.opacity = NAN;
    o.change([](TestElement& e) { e.style.opacity = 0.25f; });
    o.element.step(0.5);
    // Halfway through, the plain end value is shown; a blend with NaN would give NaN.
    EXPECT_EQ(o.element.style.opacity, 0.25f);
}

TEST(H5CssTransition, EveryStyleChangeRestartsEvenWithoutChange) {
    TransitionFixture f("opacity", "1s", "linear");
    f.change([](TestElement&) {});
    f.element.step(0.0);
    EXPECT_EQ(f.element.takeEvents(), "transitionstart:opacity");
    // Replaces the running transition: the next step fires a new start event, and no end event for
    // the old one.
    f.change([](TestElement&) {});
    f.element.step(0.1);
    EXPECT_EQ(f.element.takeEvents(), "transitionstart:opacity");
}

TEST(H5CssTransition, HandlerThatRemovesOrRestylesIsSafe) {
    for (int mode = 0; mode < 2; ++mode) {
        TransitionFixture f("opacity width height", "0s 1s 1s");
        f.change([](TestElement& e) { e.style.opacity = 0.5f; });
        // The handler runs in the middle of a step over three transitions and either empties the
        // list or replaces it through a nested scope, so the step may not go on using the list it
        // began with.
        f.element.onEvent = [&](const std::string& e) {
            if (e != "transitionstart:opacity")
                return;
            if (mode == 0)
                f.element.component.stop();
            else
                f.change([](TestElement& el) { el.style.opacity = 0.25f; });
        };
        f.element.step(0.0);
        // Width and height were due in this step as well, but do not fire once the handler has
        // changed the list.
        EXPECT_EQ(f.element.takeEvents(), "transitionstart:opacity") << mode;
        EXPECT_EQ(f.element.component.transitions.size(), mode == 0 ? 0u : 3u);
        EXPECT_FALSE(f.element.component.transitions.isFinished() && mode == 1);
        // Removed before the next step; in mode 1 the new opacity start event would otherwise
        // restyle the element again.
        f.element.onEvent = nullptr;
        f.element.step(0.1);
        EXPECT_EQ(f.element.takeEvents(),
                  mode == 0 ? "" : "transitionstart:opacity transitionstart:width transitionstart:height")
            << mode;
    }
}

TEST(H5CssTransition, ClearDropsAndStopsWriting) {
    TransitionFixture f("opacity", "1s", "linear");
    f.element.style.opacity = 0.0f;
    f.change([](TestElement& e) { e.style.opacity = 1.0f; });
    f.element.step(0.0);
    f.element.component.transitions.clear();
    f.element.style.opacity = 0.3f;
    // At 0.5 the dropped transition would have written 0.5; the 0.3 set by hand must stay.
    EXPECT_FALSE(f.element.step(0.5));
    EXPECT_EQ(f.element.style.opacity, 0.3f);
}

// A sample between two steps (a layout read) writes the value at its time and nothing else: no state moves, no
// event; the next step fires what is due. A sample inside the "transitionend" handler sees the end value and fires
// the event no second time.
TEST(H5CssTransition, SampleWritesTheValueWithoutStatesOrEvents) {
    TransitionFixture f("opacity", "1s", "linear", "0.5s");
    f.element.style.opacity = 0.0f;
    f.change([](TestElement& e) { e.style.opacity = 1.0f; });
    H5CssTransitionBase* t = f.element.component.transitions.find("opacity");
    ASSERT_NE(t, nullptr);
    struct Sample {
        double at;
        float opacity;
    } samples[] = {{0.0, 0.0f}, {0.75, 0.25f}, {1.25, 0.75f}, {2.0, 1.0f}};
    for (const Sample& s : samples) {
        TestClock::now = s.at;
        f.element.component.sample(s.at, f.element);
        EXPECT_NEAR(f.element.style.opacity, s.opacity, 1e-5) << s.at;
        EXPECT_EQ(f.element.takeEvents(), "") << s.at;
        EXPECT_EQ(t->mState, H5CssTransitionBase::kWaiting) << s.at;
    }
    EXPECT_FALSE(f.element.component.transitions.isFinished());
    int nested = 0;
    f.element.onEvent = [&](const std::string& e) {
        if (e != "transitionend:opacity")
            return;
        ++nested;
        EXPECT_EQ(t->mState, H5CssTransitionBase::kEnded); // moved before its event
        f.element.style.opacity = 0.5f;                    // the last frame's value
        f.element.component.sample(2.0, f.element);
        EXPECT_FLOAT_EQ(f.element.style.opacity, 1.0f);
    };
    // Goes back to 0.6 after samples up to 2.0. Only the start event is due, which shows that the
    // samples left no trace in the transition.
    f.element.step(0.6);
    EXPECT_EQ(f.element.takeEvents(), "transitionstart:opacity");
    f.element.step(2.0);
    EXPECT_EQ(f.element.takeEvents(), "transitionend:opacity");
    // The sample inside the handler ran at a time past the end; a second end event would have
    // raised this to 2.
    EXPECT_EQ(nested, 1);
}
