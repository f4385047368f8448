/*
 * Checks the property table of H5CssStyleController and how the rows blend and write values. The
 * first tests look rows up by name and compare them with the expected names and defaults. The
 * others take a row's factory to build a track or transition, run the matching applier at a chosen
 * time, and read the result from a TestElement's style. The appliers return whether the style
 * changed, so many tests call twice or preset the style to tell a write from no change.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "../support/AnimationTestElement.h"

using namespace tovri;
using namespace animtest;

namespace {

// The order matters: entries() must iterate in this sequence, and rowName(i) must return the name
// at the same index.
const char* const kRowNames[31] = {"position",
                                   "visibility",
                                   "width",
                                   "height",
                                   "min-width",
                                   "max-width",
                                   "min-height",
                                   "max-height",
                                   "left",
                                   "top",
                                   "right",
                                   "bottom",
                                   "margin-left",
                                   "margin-top",
                                   "margin-right",
                                   "margin-bottom",
                                   "border-left-width",
                                   "border-top-width",
                                   "border-right-width",
                                   "border-bottom-width",
                                   "padding-left",
                                   "padding-top",
                                   "padding-right",
                                   "padding-bottom",
                                   "color",
                                   "opacity",
                                   "background-color",
                                   "transform",
                                   "transform-origin",
                                   "text-shadow",
                                   "z-index"};
// Runs parallel to kRowNames, so a new row needs an entry at the same index in both arrays. Index
// 25, for example, pairs "opacity" with "1", the value that opacity falls back to when its number
// is out of range.
const char* const kDefaults[31] = {"relative", "visible", "auto",        "auto", "0",       "none", "0", "none",
                                   "auto",     "auto",    "auto",        "auto", "0",       "0",    "0", "0",
                                   "auto",     "auto",    "auto",        "auto", "0",       "0",    "0", "0",
                                   "auto",     "1",       "transparent", "none", "50% 50%", "none", "0"};

// find() and the keys of entries() work on NameString, so plain text has to be wrapped first;
// findByText() takes the text as it is.
NameString name(const char* text) {
    NameString n;
    n.set(stringT(text));
    return n;
}

// One property animated over a 1 s linear clip with the given key frames; value read at a progress (clip time).
struct RowFixture {
    TestClock clock;
    // Declared before the element, which keeps a pointer to it; members are destroyed in reverse,
    // so the registry outlives its user.
    H5CssStyleController registry;
    TestElement element{&registry};
    H5CssAnimation animation;
    std::unique_ptr<H5CssAnimationClip::TrackBase> track;
    // Points into the registry above and is used without a null check, so the fixture accepts only
    // names that have a row.
    const H5CssStyleController::entry* entry = nullptr;

    // Frame times run from 0 to 1. With a 1 s linear clip, no delay and one iteration, the time
    // passed to at() is also the progress between the frames.
    RowFixture(const char* property, std::initializer_list<std::pair<float, const char*>> frames,
               const char* fill = "both") {
        H5CssAnimation::createView(animation, "a", "1s", "linear", "1", "0s", "normal", "running", fill);
        entry = registry.find(name(property));
        // The snapshot is taken from the untouched element and serves as both arguments of the
        // track factory, so a test that presets the style afterwards does not alter the track's
        // base.
        H5CssAnimatableSnapshot base(element.style);
        track.reset(entry->trackFactory(base, base));
        for (auto& f : frames)
            track->addKeyFrame(&element, H5CssKeyFrameTime(f.first), stringT(f.second));
        // Sorting comes after the last key frame is added and before the first read, so the order
        // in the initializer list does not matter.
        track->sort();
    }
    // Returns the applier's own answer: true if the element's style was changed, false if it
    // already held the value for this time.
    bool at(float time) { return entry->animationApplier(*track, time, animation, element); }
};

// A transition of one property between two styles, stepped by its applier at a time (1 s, linear).
struct TransitionFixture {
    H5CssStyleController registry;
    TestElement element{&registry};
    std::unique_ptr<H5CssTransitionBase> transition;
    const H5CssStyleController::entry* entry = nullptr;

    // The factory receives only the two end styles, so duration and timing function are set by
    // hand here. One second and "linear" make the time passed to at() equal to the progress.
    TransitionFixture(const char* property, const H5CssAnimatableSnapshot& from, const H5CssAnimatableSnapshot& to) {
        entry = registry.find(name(property));
        transition.reset(entry->transitionFactory(from, to));
        transition->mDuration = H5CssTime(1.0f);
        H5CssAnimationTimeingFunction::createView(transition->mTimingFunction, "linear");
    }
    bool at(float time) { return entry->transitionApplier(*transition, time, element); }
};

} // namespace

TEST(H5CssStyleController, HoldsTheThirtyOneRowsInOrder) {
    H5CssStyleController registry;
    ASSERT_EQ(registry.size(), 31u);
    int i = 0;
    for (const auto& kv : registry.entries()) {
        ASSERT_LT(i, 31);
        EXPECT_STREQ(kv.first.c_str(), kRowNames[i]) << i;
        EXPECT_STREQ(kv.second.defaultText.c_str(), kDefaults[i]) << i;
        EXPECT_EQ(kv.second.propertyName, kv.first);
        EXPECT_TRUE(kv.second.trackFactory && kv.second.transitionFactory && kv.second.animationApplier &&
                    kv.second.transitionApplier);
        EXPECT_STREQ(H5CssStyleController::rowName(i), kRowNames[i]);
        ++i;
    }
    EXPECT_EQ(i, 31);
    // A second init() on a filled registry must not add rows; the count stays at 31.
    registry.init();
    EXPECT_EQ(registry.size(), 31u);
    // find() and a direct look-up in the map have to lead to the same applier.
    EXPECT_EQ(registry.find(name("opacity"))->animationApplier,
              registry.entries().find(name("opacity"))->second.animationApplier);
}

TEST(H5CssStyleController, LooksNamesUpExactly) {
    H5CssStyleController registry;
    EXPECT_NE(registry.find(name("opacity")), nullptr);
    EXPECT_EQ(registry.find(name("font-size")), nullptr);
    // Look-up is case-sensitive: a single capital letter is enough to miss the row.
    EXPECT_EQ(registry.find(name("Opacity")), nullptr);
    EXPECT_EQ(registry.find(name("z-Index")), nullptr);
    EXPECT_EQ(registry.findByText("opacity"), registry.find(name("opacity")));
    EXPECT_EQ(registry.findByText("all"), nullptr);
    // A page's unknown names are not interned by the text look-up.
    uint32_t before = NameString::count();
    EXPECT_EQ(registry.findByText("no-such-property-anywhere-xyz"), nullptr);
    EXPECT_EQ(NameString::count(), before);
}

TEST(H5CssStyleController, EachRegistryStandsAlone) {
    auto a = std::make_unique<H5CssStyleController>();
    H5CssStyleController b;
    // Taken while both registries exist, then used after the first is destroyed, so the row must
    // belong to b and share nothing with a.
    const auto* e = b.find(name("width"));
    a.reset();
    ASSERT_EQ(b.size(), 31u);
    EXPECT_EQ(b.find(name("width")), e);
    EXPECT_STREQ(e->defaultText.c_str(), "auto");
}

TEST(H5CssValueRows, ColourBlendCutsEachProduct) {
    // At 0.5 each channel is the sum of two products cut to whole numbers. Red is 127.5 cut to 127
    // plus 0, blue the same, and alpha is 127 + 127 = 254 rather than 255.
    RowFixture f("color", {{0.0f, "#ff0000"}, {1.0f, "#0000ff"}});
    EXPECT_TRUE(f.at(0.5f));
    WebColor c = f.element.style.color;
    EXPECT_EQ(c.r, 127);
    EXPECT_EQ(c.g, 0);
    EXPECT_EQ(c.b, 127);
    EXPECT_EQ(c.a, 254);
    f.at(0.0f);
    EXPECT_EQ(f.element.style.color.toARGB(), 0xffff0000u);
    f.at(1.0f); // finished, fill both: the last key frame
    EXPECT_EQ(f.element.style.color.toARGB(), 0xff0000ffu);
    // The same time again gives the colour already in the style, so no change is reported.
    EXPECT_FALSE(f.at(1.0f));
}

TEST(H5CssValueRows, OpacityBlendsAndReadsLeadingNumber) {
    RowFixture f("opacity", {{0.0f, "0"}, {1.0f, "1"}});
    EXPECT_TRUE(f.at(0.25f));
    EXPECT_FLOAT_EQ(f.element.style.opacity, 0.25f);
    EXPECT_FALSE(f.at(0.25f));

    // Text without a leading number reads as 0. Both frames hold the same text, so the time chosen
    // has no influence on the result.
    RowFixture g("opacity", {{0.0f, "abc"}, {1.0f, "abc"}});
    g.at(0.5f);
    EXPECT_EQ(g.element.style.opacity, 0.0f);
    // A number too large for a float is refused: the row's default (1) stands in.
    std::string huge = "1" + std::string(400, '0');
    RowFixture h("opacity", {{0.0f, huge.c_str()}, {1.0f, huge.c_str()}});
    // Set to 0.5 beforehand so that the 1.0 expected below must have been written by the row.
    h.element.style.opacity = 0.5f;
    h.at(0.5f);
    EXPECT_EQ(h.element.style.opacity, 1.0f);
}

TEST(H5CssValueRows, ZIndexBlendAndParentMark) {
    RowFixture f("z-index", {{0.0f, "0"}, {1.0f, "10"}});
    // 0.55 of the way from 0 to 10 is 5.5, which is stored as the whole number 5.
    f.at(0.55f);
    EXPECT_EQ(f.element.style.zIndex, 5);
    EXPECT_EQ(f.element.parentDirty, 0x40u);

    // Halfway between -3 and 3 is 0. The move from 7 to 0 counts as a change, yet the parent gets
    // no mark when the new value is 0.
    RowFixture g("z-index", {{0.0f, "-3"}, {1.0f, "3"}});
    g.element.style.zIndex = 7;
    EXPECT_TRUE(g.at(0.5f));
    EXPECT_EQ(g.element.style.zIndex, 0);
    EXPECT_EQ(g.element.parentDirty, 0u);

    RowFixture h("z-index", {{0.0f, "2"}, {1.0f, "5"}});
    h.element.style.zIndex = 2;
    // At 0 the blend gives 2, which the style already holds: no change and no mark. Only the later
    // move to 5 marks the parent.
    EXPECT_FALSE(h.at(0.0f));
    EXPECT_EQ(h.element.parentDirty, 0u);
    EXPECT_TRUE(h.at(1.0f));
    EXPECT_EQ(h.element.style.zIndex, 5);
    EXPECT_EQ(h.element.parentDirty, 0x40u);
}

TEST(H5CssValueRows, TextShadowBlend) {
    H5CssAnimatableSnapshot from, to;
    from.textShadow.x = 2, from.textShadow.y = 4, from.textShadow.blur = 0;
    to.textShadow.x = 5, to.textShadow.y = 8, to.textShadow.blur = 4;
    TransitionFixture f("text-shadow", from, to);
    // The offsets are whole numbers and the blur is a float: x from 2 to 5 gives 3.5, stored as 3,
    // y gives 6, and the blur gives 2.0.
    EXPECT_TRUE(f.at(0.5f));
    EXPECT_EQ(f.element.style.textShadow.x, 3);
    EXPECT_EQ(f.element.style.textShadow.y, 6);
    EXPECT_FLOAT_EQ(f.element.style.textShadow.blur, 2.0f);
}

TEST(H5CssValueRows, TransformOriginKeepsStartUnit) {
    // The numbers are blended without converting units: halfway from 50 to 10 is 30, and the unit
    // of the start frame stays, so the result is 30%.
    RowFixture f("transform-origin", {{0.0f, "50% 50%"}, {1.0f, "10px 10px"}});
    EXPECT_TRUE(f.at(0.5f));
    EXPECT_FLOAT_EQ(f.element.style.transformOrigin.x().mValue, 30.0f);
    EXPECT_EQ(f.element.style.transformOrigin.x().unit(), H5CssLength::kUnitPercent);
    EXPECT_FLOAT_EQ(f.element.style.transformOrigin.y().mValue, 30.0f);
    EXPECT_EQ(f.element.style.transformOrigin.y().unit(), H5CssLength::kUnitPercent);
    // Values that differ only in unit are no change.
    f.element.style.transformOrigin.x() = H5CssLength(30.0f, H5CssLength::kUnitPx);
    f.element.style.transformOrigin.y() = H5CssLength(30.0f, H5CssLength::kUnitPx);
    EXPECT_FALSE(f.at(0.5f));
    EXPECT_EQ(f.element.style.transformOrigin.x().unit(), H5CssLength::kUnitPx);
    // A rule without the property at 0% gets "50% 50%" there.
    H5StyleSheet sheet = sheetOf("@keyframes o { 50% { transform-origin: 0px 0px } }");
    TestClock clock;
    // This part goes through a parsed sheet and the element's own animation instead of calling the
    // applier directly. The origin still holds 30px from above, so reading 50% shows that the
    // filled-in start frame was written.
    f.element.animate(sheet, "o", "1s", "linear", "1", "0s", "normal", "none");
    f.element.step(0.0);
    EXPECT_FLOAT_EQ(f.element.style.transformOrigin.x().mValue, 50.0f);
    EXPECT_EQ(f.element.style.transformOrigin.x().unit(), H5CssLength::kUnitPercent);
}

TEST(H5CssValueRows, TransformTurnsWholeTurns) {
    // The angle itself is blended, not the end matrices, which would be equal for "none" and two
    // whole turns. Time 0.125 gives 90 degrees, so a = cos = 0 and b = sin = 1; 0.75 gives 540
    // degrees, which looks like 180: a = -1, b = 0.
    RowFixture f("transform", {{0.0f, "none"}, {1.0f, "rotate(720deg)"}});
    struct Case {
        float t;
        float a, b;
    } cases[] = {{0.125f, 0, 1}, {0.25f, -1, 0}, {0.375f, 0, -1}, {0.625f, 0, 1}, {0.75f, -1, 0}};
    for (const Case& c : cases) {
        EXPECT_TRUE(f.at(c.t)) << c.t;
        EXPECT_NEAR(f.element.style.transform.a, c.a, 1e-4) << c.t;
        EXPECT_NEAR(f.element.style.transform.b, c.b, 1e-4) << c.t;
        EXPECT_EQ(f.element.style.transform.turns, 0);
    }
    // One call for each of the five cases, since each of them changed the matrix.
    EXPECT_EQ(f.element.matrixDirtyCalls, 5);
    // Below single-precision epsilon is no change.
    matrix m = f.element.style.transform;
    f.element.style.transform.tx += 1e-8f;
    EXPECT_EQ(f.element.style.transform.turns, m.turns);
    EXPECT_FALSE(f.at(0.75f));
}

TEST(H5CssValueRows, WidthTakesEndUnitMinWidthStartUnit) {
    // Both rows blend 10 and 50 to 30 with no conversion and differ only in the unit they keep:
    // width takes the percent of its end frame, min-width the px of its start frame.
    RowFixture w("width", {{0.0f, "10px"}, {1.0f, "50%"}});
    w.at(0.5f);
    EXPECT_FLOAT_EQ(w.element.length(H5CssAnimField::Width).mValue, 30.0f);
    EXPECT_EQ(w.element.length(H5CssAnimField::Width).unit(), H5CssLength::kUnitPercent);
    RowFixture m("min-width", {{0.0f, "10px"}, {1.0f, "50%"}});
    m.at(0.5f);
    EXPECT_FLOAT_EQ(m.element.length(H5CssAnimField::MinWidth).mValue, 30.0f);
    EXPECT_EQ(m.element.length(H5CssAnimField::MinWidth).unit(), H5CssLength::kUnitPx);
    // Same number, other unit: neither written nor reported.
    m.element.length(H5CssAnimField::MinWidth) = H5CssLength(30.0f, H5CssLength::kUnitPercent);
    EXPECT_FALSE(m.at(0.5f));
    EXPECT_EQ(m.element.length(H5CssAnimField::MinWidth).unit(), H5CssLength::kUnitPercent);
}

TEST(H5CssValueRows, KeyFrameTextsToLengths) {
    struct Case {
        const char* text;
        float number;
        int unit;
        bool keyword;
    } cases[] = {
        {"10", 10, H5CssLength::kUnitPx, false},
        {"10px", 10, H5CssLength::kUnitPx, false},
        {"10PX", 10, H5CssLength::kUnitPx, false},
        {"10 px", 10, H5CssLength::kUnitPx, false},
        {"1e3px", 1000, H5CssLength::kUnitPx, false},
        {"-2.5em", -2.5f, H5CssLength::kUnitEm, false},
        {"calc(10px + 5deg)", 0, 0, true},
        {"auto", 0, 0, true},
        {"none", 0, 0, true},
        {"", 0, 0, true},
    };
    for (const Case& c : cases) {
        RowFixture f("margin-left", {{0.0f, c.text}, {1.0f, c.text}});
        // The cast holds only because margin-left is a length row, whose track stores H5CssLength
        // values; a colour or number row would need another type.
        const auto& frames = static_cast<H5CssAnimationClip::Track<H5CssLength>&>(*f.track).keyFrames();
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_FLOAT_EQ(frames[0].value.mValue, c.number) << c.text;
        EXPECT_EQ(frames[0].value.unit(), c.unit) << c.text;
        EXPECT_EQ(frames[0].value.isKeyword(), c.keyword) << c.text;
    }
    // A number past the float range gives the row's default text: "0" for min-width, "auto" for width.
    std::string huge = "1" + std::string(400, '0') + "px";
    RowFixture m("min-width", {{0.0f, huge.c_str()}, {1.0f, "1px"}});
    auto& mf = static_cast<H5CssAnimationClip::Track<H5CssLength>&>(*m.track).keyFrames();
    EXPECT_EQ(mf[0].value.mValue, 0.0f);
    EXPECT_EQ(mf[0].value.unit(), H5CssLength::kUnitPx);
    // The same oversized number gives a different result here because the default text differs:
    // "auto" becomes a keyword, where "0" became 0px above.
    RowFixture w("width", {{0.0f, huge.c_str()}, {1.0f, "1px"}});
    auto& wf = static_cast<H5CssAnimationClip::Track<H5CssLength>&>(*w.track).keyFrames();
    EXPECT_TRUE(wf[0].value.isKeyword());
}

TEST(H5CssValueRows, PercentInsetsBecomePxUnderAParent) {
    H5CssStyleController registry;
    H5CssAnimatableSnapshot style;
    // The lengths array begins at Width, so the field's number has to be reduced by Width's to get
    // the index.
    style.lengths[int(H5CssAnimField::Left) - int(H5CssAnimField::Width)] =
        H5CssLength(50.0f, H5CssLength::kUnitPercent);
    style.lengths[int(H5CssAnimField::PaddingLeft) - int(H5CssAnimField::Width)] =
        H5CssLength(10.0f, H5CssLength::kUnitPercent);
    // Copied before unifyUnit() changes the style, so that the case without a parent starts from
    // the same percentages.
    H5CssAnimatableSnapshot orphan(style);
    style.unifyUnit(true, 200.0f, 80.0f);
    std::unique_ptr<H5CssAnimationClip::TrackBase> left(registry.find(name("left"))->trackFactory(style, style));
    auto base = static_cast<H5CssAnimationClip::Track<H5CssLength>&>(*left).getBase();
    // 50% of the parent width 200 is 100px. The padding below was in the same style and keeps its
    // 10%, so only the inset was converted.
    EXPECT_FLOAT_EQ(base.mValue, 100.0f);
    EXPECT_EQ(base.unit(), H5CssLength::kUnitPx);
    std::unique_ptr<H5CssAnimationClip::TrackBase> pad(registry.find(name("padding-left"))->trackFactory(style, style));
    auto pbase = static_cast<H5CssAnimationClip::Track<H5CssLength>&>(*pad).getBase();
    EXPECT_FLOAT_EQ(pbase.mValue, 10.0f);
    EXPECT_EQ(pbase.unit(), H5CssLength::kUnitPercent);
    orphan.unifyUnit(false, 200.0f, 80.0f);
    EXPECT_EQ(orphan.lengths[int(H5CssAnimField::Left) - int(H5CssAnimField::Width)].unit(), H5CssLength::kUnitPercent);
}

TEST(H5CssValueRows, PositionAndVisibilitySwitchAtHalfEasedProgress) {
    RowFixture p("position", {{0.0f, "relative"}, {1.0f, "absolute"}});
    p.at(0.49f);
    EXPECT_EQ(p.element.style.position.mValue, 0);
    EXPECT_TRUE(p.at(0.5f));
    EXPECT_EQ(p.element.style.position.mValue, 1);
    // Already switched at 0.5, so a later time in the second half changes nothing.
    EXPECT_FALSE(p.at(0.7f));

    struct Case {
        const char* property;
        const char* text;
        int value;
    } cases[] = {{"position", "static", 0},    {"position", "Absolute", 0}, {"position", "", 0},
                 {"position", "fixed", 2},     {"visibility", "HIDDEN", 1}, {"visibility", "hidden", 2},
                 {"visibility", "inherit", 0}, {"visibility", "", 1}};
    for (const Case& c : cases) {
        RowFixture f(c.property, {{0.0f, c.text}, {1.0f, c.text}});
        // 3 is not an expected result in the table, so a matching value below must have been
        // written by the row.
        f.element.style.position = H5CssPosition(3);
        f.element.style.visibility = H5CssVisibility(3);
        f.at(0.5f);
        int got =
            std::string(c.property) == "position" ? f.element.style.position.mValue : f.element.style.visibility.mValue;
        EXPECT_EQ(got, c.value) << c.property << " " << c.text;
    }
    // With "ease" the switch falls where the eased progress reaches 0.5, not at half time.
    RowFixture e("visibility", {{0.0f, "visible"}, {1.0f, "hidden"}});
    H5CssAnimation::createView(e.animation, "a", "1s", "ease", "1", "0s", "normal", "running", "both");
    float x = 0.0f;
    // Searches in steps of 0.001 for the first time at which the eased progress is at least 0.5.
    // The check before it, at x - 0.002, is then still under one half.
    while (e.animation.getYByX(x) < 0.5f)
        x += 0.001f;
    ASSERT_LT(x, 0.4f);
    e.at(x - 0.002f);
    EXPECT_EQ(e.element.style.visibility.mValue, 1);
    e.at(x);
    EXPECT_EQ(e.element.style.visibility.mValue, 2);
}

TEST(H5CssValueRows, BackgroundRecordMadeOnFirstCall) {
    RowFixture f("background-color", {{0.0f, "transparent"}, {1.0f, "transparent"}});
    ASSERT_FALSE(f.element.style.hasBackground);
    // Reports no change, because the colour is the same, but still leaves the background record in
    // place.
    EXPECT_FALSE(f.at(0.5f));
    EXPECT_TRUE(f.element.style.hasBackground);
    EXPECT_EQ(f.element.style.backgroundColor.toARGB(), 0u);

    RowFixture g("background-color", {{0.0f, "#00ff00"}, {1.0f, "#0000ff"}});
    EXPECT_TRUE(g.at(0.0f));
    EXPECT_EQ(g.element.style.backgroundColor.toARGB(), 0xff00ff00u);
}

TEST(H5CssValueRows, BorderWidthsWithoutBorderRecordWriteNothing) {
    RowFixture f("border-left-width", {{0.0f, "1px"}, {1.0f, "9px"}});
    // Without the record the applier has nowhere to write and returns false; with it, the same
    // call writes 5, halfway from 1 to 9.
    f.element.style.hasBorders = false;
    EXPECT_FALSE(f.at(0.5f));
    f.element.style.hasBorders = true;
    EXPECT_TRUE(f.at(0.5f));
    EXPECT_FLOAT_EQ(f.element.length(H5CssAnimField::BorderLeftWidth).mValue, 5.0f);
}

TEST(H5CssValueRows, SameColourTransitionWritesNothing) {
    H5CssAnimatableSnapshot from, to;
    from.color = to.color = WebColor(10, 20, 30, 255);
    TransitionFixture f("color", from, to);
    f.element.style.color = from.color;
    // Equal ends must give the colour itself. Blending would cut alpha 255 at 0.5 to 127 + 127 =
    // 254 and report a change. The time 2.0 covers a step after the end.
    for (float t : {0.0f, 0.3f, 0.5f, 0.7f, 1.0f, 2.0f})
        EXPECT_FALSE(f.at(t)) << t;
    EXPECT_EQ(f.element.style.color.toARGB(), from.color.toARGB());
}
