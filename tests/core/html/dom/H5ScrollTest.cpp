// The scroller of a box with overflow scroll: clamped programmatic scrolling, drags, wheel, fling, elastic
// overscroll with its spring-back, and the custom scrollbars' geometry, styles and painting.
#include "../support/H5WindowTestSupport.h"
#include "../support/PlaceBox.h"

#include "core/html/dom/H5ElementTag.h"
#include "core/html/dom/H5Scroll.h"
#include "core/html/style/ImageHandler.h"

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

using namespace tovri;
using namespace windowtest;

namespace {

// Frame time in seconds. The same value serves as the step of drags, direct fling moves and
// document updates, so amounts and speeds in the tests share one unit: 10 px per frame is 600
// px/s.
constexpr float kFrame = 1.0f / 60.0f;

// A box that records its scroller's notices.
struct ScrollBox : H5ElementTag {
    explicit ScrollBox(H5Document* doc) : H5ElementTag(doc, "div") { setTagName("div"); }
    // Records the offsets as "x,y" first and then runs the base handler, so the box still reacts
    // to the scroll as an ordinary element would.
    void onScroll(int x, int y) override {
        notices.push_back(std::to_string(x) + "," + std::to_string(y));
        H5ElementTag::onScroll(x, y);
    }
    std::vector<std::string> notices;
};

// A drawing interface that records filled rectangles and content images.
struct PaintRecorder : RecordingDraw {
    struct Fill {
        position rect;
        color c;
    };
    std::vector<Fill> fills;
    std::vector<position> images;
    // Keeps the rectangle and colour in call order, which lets a test identify a scrollbar part by
    // its index. The matrix is dropped, so the tests paint with a default one and compare box
    // coordinates.
    void fillBackgroundRect(unsigned int, const matrix&, const position& rect, const color& c,
                            const BorderRadiuses&) override {
        fills.push_back({rect, c});
    }
    void drawContentImage(unsigned int, unsigned int*, const matrix&, const position& dst, const position&,
                          BackgroundRepeat, BackgroundAttachment, const ImageSlice&, const color&,
                          const BorderRadiuses&) override {
        images.push_back(dst);
    }
};

using boxtest::place;

// An inline data URL, so the image styles need no file or network to load from.
const char kOnePixelPng[] = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwAD"
                            "hgGAWjR9awAAAABJRU5ErkJggg==";

// Shared setup: a 400 x 400 window drawing into the recorder, and a document in which build()
// places root, box and content. Tests then drive the scroller directly or through frame().
struct ScrollTest : WindowFixture {
    // The window gets a plain pointer to this recorder, so it has to outlive the window. TearDown
    // drops the window reference while the recorder still exists.
    PaintRecorder recorder;
    ObjectPtr<H5Window> w;
    ObjectPtr<H5Document> doc;
    ObjectPtr<H5ElementTag> root;
    ObjectPtr<ScrollBox> box;
    ObjectPtr<H5ElementTag> content;

    void SetUp() override {
        WindowFixture::SetUp();
        w = new H5Window(3401);
        w->initWindow(400, 400, &recorder, nullptr);
        doc = new H5Document(w.get());
    }
    void TearDown() override {
        // References go from the innermost element out to the window, and all of them before the
        // base fixture tears down what it set up.
        content = nullptr;
        box = nullptr;
        root = nullptr;
        doc = nullptr;
        w = nullptr;
        WindowFixture::TearDown();
    }
    // A W x H scroll box holding one child of the given rectangle; extra CSS and attributes on the box.
    void build(float W, float H, position child, const std::string& css = "",
               std::vector<std::pair<const char*, const char*>> attrs = {}) {
        // Every call makes a new tree and replaces the document's root, so a test may build
        // several times in a loop. The recorder is not reset here; tests that count fills or
        // images clear it themselves.
        root = new H5ElementTag(doc.get(), "div");
        root->setTagName("div");
        doc->setRoot(root.get());
        box = new ScrollBox(doc.get());
        content = new H5ElementTag(doc.get(), "div");
        content->setTagName("div");
        root->appendChild(box.get());
        box->appendChild(content.get());
        for (auto& a : attrs)
            box->setAttr(a.first, a.second);
        place(box.get(), 0, 0, W, H);
        // The extra CSS comes last, so a declaration in it wins over an equal one before it.
        box->setAttr("style", stringT::format("position: absolute; left: 0px; top: 0px; width: %gpx; height: %gpx; "
                                              "margin: 0px; overflow: scroll; %s",
                                              W, H, css.c_str())
                                  .c_str());
        place(content.get(), child.x, child.y, child.width, child.height);
        doc->setSize(400, 400);
        // The scroller is made by the style pass, so scroll() is of use to a test after these
        // updates. The first one passes zero time, the second a normal frame.
        frame(0.0f);
        frame(kFrame);
    }
    void frame(float dt) {
        // Marks the root before the update, so a test can change a style or a rectangle and just
        // call frame().
        root->needUpdate(true);
        doc->updateBody(dt);
    }
    // Ask again after each build() or style change instead of keeping the pointer: the box may be
    // a new one, and the scroller goes away when overflow is no longer scroll.
    H5Scroll* scroll() { return box->getScroll(); }
    // Joins the recorded notices with spaces and empties the list, so each call reports what came
    // since the previous one. An empty string means no notice.
    std::string notices() {
        std::string out;
        for (auto& n : box->notices)
            out += (out.empty() ? "" : " ") + n;
        box->notices.clear();
        return out;
    }
};

// ---- the scroller and the style pass ----

TEST_F(ScrollTest, StylePassMakesTheScrollerWhileOverflowIsScroll) {
    build(100, 300, {0, 0, 100, 1000});
    ASSERT_NE(scroll(), nullptr);
    EXPECT_EQ(scroll()->getOwner(), box.get());
    // The content is 1000 high in a 300 high box but exactly as wide as it, and an equal size does
    // not make an axis scrollable.
    EXPECT_EQ(scroll()->axes(), H5Scroll::kAxisVertical);
    // No attribute was set, so this and the deceleration rate below are the defaults that the
    // overscroll and fling tests calculate with.
    EXPECT_EQ(scroll()->overSize(), 80);
    EXPECT_FLOAT_EQ(scroll()->decelerationRate(), 0.135f);
    scroll()->scrollY(10.0f);
    EXPECT_EQ("0,10", notices()) << "the box is the scroller's handler";
    box->setAttr("style", "position: absolute; left: 0px; top: 0px; width: 100px; height: 300px; overflow: hidden");
    frame(kFrame);
    EXPECT_EQ(scroll(), nullptr);
}

TEST_F(ScrollTest, ProgrammaticScrollingIsClamped) {
    build(100, 300, {0, 0, 100, 1000});
    scroll()->scrollY(900.0f);
    // The limit is content height minus box height: 1000 - 300 = 700. With an argument scrollY
    // sets the offset, without one it reads it.
    EXPECT_EQ(scroll()->scrollY(), 700.0f);
    EXPECT_EQ("0,700", notices());
    scroll()->scrollY(-10.0f);
    EXPECT_EQ(scroll()->scrollY(), 0.0f);
    EXPECT_EQ("0,0", notices());
    scroll()->scrollY(0.0f);
    // Clamping comes before the comparison with the current offset: -5 becomes 0, which is already
    // set, so the handler is not called.
    scroll()->scrollY(-5.0f);
    EXPECT_EQ("", notices()) << "the current value and a value clamped to it notify nothing";
    EXPECT_EQ(box->getScrollTop(), 0);
}

TEST_F(ScrollTest, ColumnReverseClampsBetweenTheContentTopAndZero) {
    // The content spans -700 to 300, so its end meets the bottom of the box at offset 0. The range
    // is therefore -700 to 0 instead of 0 to 700.
    build(100, 300, {0, -700, 100, 1000}, "flex-direction: column-reverse");
    ASSERT_EQ(box->getFlexDirection(), flex_direction_column_reverse);
    scroll()->scrollY(-900.0f);
    EXPECT_EQ(scroll()->scrollY(), -700.0f);
    scroll()->scrollY(10.0f);
    EXPECT_EQ(scroll()->scrollY(), 0.0f);
}

TEST_F(ScrollTest, ContentThatFitsShowsFromItsStart) {
    build(100, 300, {0, 0, 100, 1000});
    scroll()->scrollY(500.0f);
    // The content shrinks from 1000 to 100 while scrolled to 500. It now fits into 300, so the
    // axis is dropped and the old offset must go back to 0, or the content would stay out of view.
    place(content.get(), 0, 0, 100, 100);
    frame(kFrame);
    frame(kFrame);
    EXPECT_EQ(scroll()->axes(), 0);
    EXPECT_EQ(scroll()->scrollY(), 0.0f);
}

// Content that starts below the padding box's top (a first child's top margin) opens at offset 0, and the wheel
// scrolls back up to 0, not to the content's start.
TEST_F(ScrollTest, ContentBelowThePaddingBoxTopOpensUnscrolled) {
    struct Case {
        const char* css;
        float childTop;
    } const kCases[] = {{"", 20.0f}, {"padding-top: 10px", 30.0f}};
    // The child's top is the padding plus a 20 px margin: 0 + 20 in the first case, 10 + 20 in the
    // second.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.css);
        build(100, 300, {0, c.childTop, 100, 1000}, c.css);
        EXPECT_EQ(scroll()->axes(), H5Scroll::kAxisVertical);
        EXPECT_EQ(scroll()->scrollY(), 0.0f);
        EXPECT_EQ(box->getScrollTop(), 0);
        // A negative wheel amount raises the offset, a positive one lowers it. From 400 an amount
        // of 1000 would lead to -600, which is clamped to 0.
        EXPECT_TRUE(scroll()->wheel(-400.0f, 0.0f));
        EXPECT_EQ(scroll()->scrollY(), 400.0f);
        EXPECT_TRUE(scroll()->wheel(1000.0f, 0.0f));
        EXPECT_EQ(scroll()->scrollY(), 0.0f);
        // One more style pass must keep the offset at 0 and not move it to the child's top.
        frame(kFrame);
        EXPECT_EQ(scroll()->scrollY(), 0.0f);
        box->notices.clear();
    }
}

// ---- drags, wheel and fling ----

TEST_F(ScrollTest, SensitivityMultipliesDragsAndWheel) {
    // Expected movement for a 10 px drag and a wheel amount of 3, each times the sensitivity. A
    // sensitivity of "nan" counts as 1.
    struct Case {
        const char* sensitivity;
        float dragged, wheeled;
    } cases[] = {{"1", 10.0f, 3.0f}, {"2", 20.0f, 6.0f}, {"0.5", 5.0f, 1.5f}, {"nan", 10.0f, 3.0f}};
    for (const Case& c : cases) {
        build(100, 300, {0, 0, 100, 1000}, "", {{"scroll-sensitivity", c.sensitivity}});
        scroll()->dragStart(50, 100);
        scroll()->drag(kFrame, 50, 90, -10.0f, 0.0f, false);
        EXPECT_FLOAT_EQ(scroll()->scrollY(), c.dragged) << c.sensitivity;
        // Releases without movement, so the offset stays where the drag left it and the wheel
        // amount adds to it. With sensitivity 2 that gives 20 + 6 = 26.
        scroll()->drag(kFrame, 50, 90, 0.0f, 0.0f, true);
        EXPECT_TRUE(scroll()->wheel(-3.0f, 0.0f));
        EXPECT_FLOAT_EQ(scroll()->scrollY(), c.dragged + c.wheeled) << c.sensitivity;
    }
}

TEST_F(ScrollTest, WheelOnAHorizontalBoxUsesTheFirstAmountAndClamps) {
    build(100, 300, {0, 0, 1000, 100});
    ASSERT_EQ(scroll()->axes(), H5Scroll::kAxisHorizontal);
    // With the horizontal axis alone, the first amount moves x and the -7 is ignored. The limit
    // further down is 1000 - 100 = 900.
    EXPECT_TRUE(scroll()->wheel(-40.0f, -7.0f));
    EXPECT_EQ(scroll()->scrollX(), 40.0f);
    EXPECT_EQ(scroll()->scrollY(), 0.0f);
    scroll()->wheel(-5000.0f, 0.0f);
    EXPECT_EQ(scroll()->scrollX(), 900.0f);
    // The result is false when there is no amount to apply.
    EXPECT_FALSE(scroll()->wheel(0.0f, 0.0f));
}

TEST_F(ScrollTest, DragWithoutFrameTimeMovesNothing) {
    build(100, 300, {0, 0, 100, 1000});
    scroll()->dragStart(0, 0);
    // A step with zero frame time is refused, yet the user motion begun by dragStart stays set, so
    // the drag can go on with the next step.
    EXPECT_FALSE(scroll()->drag(0.0f, 0, 0, -30.0f, 0.0f, false));
    EXPECT_EQ(scroll()->scrollY(), 0.0f);
    EXPECT_TRUE(scroll()->hasFlag(H5Scroll::kUserMotion));
}

// ---- hostile amounts ----

TEST_F(ScrollTest, AmountsThatAreNoNumberMoveNothingAndHugeOnesClamp) {
    build(100, 300, {0, 0, 100, 1000});
    const float nan = std::nanf(""), inf = INFINITY;
    struct Case {
        float a, b;
        bool moved;
        float y;
    };
    // The flag says whether the wheel accepted the amount, not whether the offset changed: 1e30 at
    // offset 0 is accepted and stays at 0. Infinities are refused, while finite amounts up to
    // FLT_MAX are clamped. In the last case the NaN does no harm, because a vertical box uses the
    // first amount.
    const Case cases[] = {{nan, 0.0f, false, 0.0f},  {inf, nan, false, 0.0f},       {-inf, 0.0f, false, 0.0f},
                          {-1e30f, 0.0f, true, 700.0f}, {1e30f, 0.0f, true, 0.0f}, {-FLT_MAX, nan, true, 700.0f}};
    for (const Case& c : cases) {
        scroll()->scrollY(0.0f);
        EXPECT_EQ(c.moved, scroll()->wheel(c.a, c.b)) << c.a << " " << c.b;
        EXPECT_EQ(c.y, scroll()->scrollY()) << c.a << " " << c.b;
    }
    // A drag with such amounts or frame times leaves the offsets and velocities numbers.
    scroll()->scrollY(100.0f);
    scroll()->dragStart(50, 100);
    // NaN, negative and infinite frame times are refused as a whole, as are the amounts in the
    // fourth call. The offset stays at 100 and both velocities at 0.
    EXPECT_FALSE(scroll()->drag(nan, 50, 100, -10.0f, 0.0f, false));
    EXPECT_FALSE(scroll()->drag(-kFrame, 50, 100, -10.0f, 0.0f, false));
    EXPECT_FALSE(scroll()->drag(inf, 50, 100, -10.0f, 0.0f, false));
    EXPECT_FALSE(scroll()->drag(kFrame, 50, 100, nan, inf, false));
    EXPECT_EQ(100.0f, scroll()->scrollY());
    EXPECT_EQ(0.0f, scroll()->velocityY());
    EXPECT_EQ(0.0f, scroll()->velocityX());
    // A very late frame takes the pointer's own velocity instead of overshooting it.
    EXPECT_TRUE(scroll()->drag(1.0f, 50, 90, -10.0f, 0.0f, false));
    // -10 px in 1 s is a velocity of -10. Velocity has the sign of the pointer's movement and the
    // offset moves against it, hence 100 + 10 = 110.
    EXPECT_FLOAT_EQ(-10.0f, scroll()->velocityY());
    EXPECT_EQ(110.0f, scroll()->scrollY());
}

TEST_F(ScrollTest, SizesThatAreNoNumberCountZeroAndDoNotMarkEachFrame) {
    build(100, 300, {0, 0, 100, 1000});
    scroll()->scrollMaxY(std::nanf(""));
    scroll()->viewSize(size{std::nanf(""), INFINITY});
    EXPECT_EQ(0.0f, scroll()->scrollMaxY());
    EXPECT_EQ(0.0f, scroll()->viewSize().width);
    EXPECT_EQ(0.0f, scroll()->viewSize().height);
    // Reading the mark also clears it, so this call discards what the setters above left behind.
    scroll()->getMoveDirtyAndClean();
    // The NaN is turned into 0 before it is compared with the stored 0, so nothing counts as
    // changed. Compared as it is, NaN differs from every value and would mark the scroller each
    // time.
    scroll()->scrollMaxY(std::nanf(""));
    scroll()->viewSize(size{std::nanf(""), std::nanf("")});
    EXPECT_FALSE(scroll()->getMoveDirtyAndClean());
}

TEST_F(ScrollTest, ZeroSizedBoxDrawsNoEmptyOrInvertedParts) {
    // With a box of 0 x 0 the content overflows on both axes, and there is no room for bars,
    // thumbs or corner. The colours are declared so that a part would not be skipped for being
    // transparent.
    build(0, 0, {0, 0, 100, 500}, "scrollbar-color: #ff0000; scrollbar-corner-color: #00ff00");
    ASSERT_EQ(scroll()->axes(), H5Scroll::kAxisVertical | H5Scroll::kAxisHorizontal);
    recorder.fills.clear();
    scroll()->paint(matrix());
    for (const auto& f : recorder.fills) {
        EXPECT_GT(f.rect.width, 0.0f);
        EXPECT_GT(f.rect.height, 0.0f);
    }
    // Still scrollable: a wheel step clamps into the content.
    scroll()->wheel(-50.0f, -50.0f);
    // The limits are 500 - 0 and 100 - 0, so 50 lies within both.
    EXPECT_EQ(50.0f, scroll()->scrollY());
    EXPECT_EQ(50.0f, scroll()->scrollX());
}

TEST_F(ScrollTest, FlingKeepsTheDecelerationPowerOfEachFrameUntilBelowOnePixel) {
    // The limit is 4700, far enough away for the fling to run out by itself and not at the end of
    // the content.
    build(100, 300, {0, 0, 100, 5000});
    scroll()->dragStart(50, 200);
    scroll()->drag(kFrame, 50, 190, -10.0f, 0.0f, false);
    // The release step still moves, which is what starts the fling.
    scroll()->drag(kFrame, 50, 180, -10.0f, 0.0f, true);
    ASSERT_TRUE(scroll()->hasFlag(H5Scroll::kFling));
    float v = scroll()->velocityY();
    ASSERT_LT(v, -1.0f);
    // The rate is the share of speed left after one second, so a frame keeps rate to the power of
    // its time: 0.135^(1/60) is about 0.9672.
    const float keep = std::pow(0.135f, kFrame);
    EXPECT_NEAR(keep, 0.9672f, 1e-4f);
    for (int i = 0; i < 5; ++i) {
        const float before = scroll()->scrollY();
        scroll()->inertialMove(kFrame);
        EXPECT_NEAR(scroll()->velocityY() / v, keep, 1e-5f);
        v = scroll()->velocityY();
        // The velocity is reduced first and the offset then moves by the reduced value, which is
        // why v is read again before this check.
        EXPECT_NEAR(scroll()->scrollY() - before, -v * kFrame, 1e-3f);
    }
    int steps = 0;
    // The step count is bounded so that a fling without end fails the test instead of hanging it.
    // From 600 px/s the speed would drop below 1 after about 192 frames.
    while (scroll()->hasFlag(H5Scroll::kFling) && steps < 10000) {
        frame(kFrame);
        ++steps;
    }
    EXPECT_FALSE(scroll()->hasFlag(H5Scroll::kFling));
    EXPECT_LT(std::fabs(scroll()->velocityY()), 1.0f);
    // The first call may still return a mark left by the last movement and clears it; the second
    // must then find none.
    EXPECT_FALSE(scroll()->getMoveDirtyAndClean() && scroll()->getMoveDirtyAndClean());
}

TEST_F(ScrollTest, ReleaseAfterAStillLastStepDoesNotFling) {
    build(100, 300, {0, 0, 100, 5000});
    scroll()->dragStart(50, 200);
    scroll()->drag(kFrame, 50, 150, -50.0f, 0.0f, false);
    scroll()->drag(kFrame, 50, 148, -2.0f, 0.0f, false);
    // The release itself has no movement, and this decides: the fast 50 px step before it does not
    // start a fling.
    scroll()->drag(kFrame, 50, 148, 0.0f, 0.0f, true);
    EXPECT_FALSE(scroll()->hasFlag(H5Scroll::kFling));
}

// ---- overscroll ----

TEST_F(ScrollTest, ElasticDragIsDampedAndSpringsBack) {
    build(100, 300, {0, 0, 100, 1000});
    // The elastic range is twice the 400 px given to the window and the document.
    const float range = 2.0f * 400.0f;
    scroll()->dragStart(50, 100);
    scroll()->drag(kFrame, 50, 150, 50.0f, 0.0f, false);
    EXPECT_EQ(scroll()->scrollY(), -50.0f) << "an elastic drag is not clamped";
    frame(kFrame);
    ASSERT_TRUE(scroll()->hasFlag(H5Scroll::kDamping));
    EXPECT_EQ(scroll()->elasticRangeY(), range);
    // Here t is 50 / 800 = 0.0625 and 1 - 0.9375^4 is about 0.2275, so the 50 px pulled show as
    // about 18.2 px. The drag stores the raw offset and the next frame replaces it by this damped
    // one.
    const float t = 50.0f / range;
    const float damped = -80.0f * (1.0f - std::pow(1.0f - t, 4.0f));
    EXPECT_NEAR(scroll()->scrollY(), damped, 1e-3f);
    // Discards the notices of the drag, so that the checks below see those of the spring-back
    // alone.
    notices();
    scroll()->drag(kFrame, 50, 150, 0.0f, 0.0f, true);
    EXPECT_FLOAT_EQ(scroll()->springTimer(), 0.1f);
    // Distance from the anchor at release, which the spring has to bring to zero in 0.1 s.
    const float raw = scroll()->scrollY() - scroll()->anchorY();
    frame(0.05f);
    // Half of the time has passed but three quarters of the distance remain, so the way back
    // starts slowly. A distance of -18.2 would now be -13.65.
    EXPECT_NEAR(scroll()->scrollY(), scroll()->anchorY() + raw * 0.75f, 1e-3f);
    EXPECT_EQ("", notices());
    frame(0.05f);
    // The second 0.05 s uses up the timer. The offset has to equal the anchor exactly, without a
    // rounding rest that would keep the damping going.
    EXPECT_EQ(scroll()->scrollY(), scroll()->anchorY());
    EXPECT_EQ(scroll()->scrollY(), 0.0f);
    EXPECT_FALSE(scroll()->hasFlag(H5Scroll::kDamping));
    EXPECT_EQ("0,0", notices()) << "notified once at the end";
}

TEST_F(ScrollTest, OverscrollReachesOverSizeAtTheElasticRange) {
    // A drag of 800 reaches the range, so the full over size shows. For 5000 the ratio must be
    // capped at 1: uncapped, 1 - 6.25 = -5.25 to the fourth power is about 760 and would throw the
    // offset far to the other side. An over size of 0 shows no overscroll.
    struct Case {
        const char* overSize;
        float drag;
        float shown;
    } cases[] = {{"80", 800.0f, -80.0f}, {"80", 5000.0f, -80.0f}, {"0", 100.0f, 0.0f}, {"30", 800.0f, -30.0f}};
    for (const Case& c : cases) {
        build(100, 300, {0, 0, 100, 1000}, "", {{"over_size", c.overSize}});
        scroll()->dragStart(50, 0);
        scroll()->drag(kFrame, 50, c.drag, c.drag, 0.0f, false);
        frame(kFrame);
        EXPECT_NEAR(scroll()->scrollY(), c.shown, 1e-3f) << c.overSize << " " << c.drag;
    }
}

TEST_F(ScrollTest, ClampedMovementStopsAtTheLimits) {
    build(100, 300, {0, 0, 100, 1000}, "", {{"movement-type", "clamped"}});
    EXPECT_FALSE(scroll()->hasFlag(H5Scroll::kElastic));
    scroll()->dragStart(50, 0);
    scroll()->drag(kFrame, 50, 40, 40.0f, 0.0f, false);
    // Pulling down by 40 at offset 0 would give -40. Clamped movement stops it within the drag
    // itself, not in the next frame.
    EXPECT_EQ(scroll()->scrollY(), 0.0f);
    scroll()->drag(kFrame, 50, 40, -2000.0f, 0.0f, true);
    EXPECT_EQ(scroll()->scrollY(), 700.0f);
    frame(kFrame);
    EXPECT_FALSE(scroll()->hasFlag(H5Scroll::kDamping));
    // The release happened exactly at the limit, so there is nothing to spring back from.
    EXPECT_EQ(scroll()->springTimer(), 0.0f);
}

TEST_F(ScrollTest, WithoutFeedbackTheNextFrameClampsTheOverscroll) {
    build(100, 300, {0, 0, 100, 1000}, "", {{"feedback", "false"}});
    scroll()->dragStart(50, 0);
    scroll()->drag(kFrame, 50, 40, 40.0f, 0.0f, false);
    // Without feedback the drag still passes the limit. The difference comes with the frame, which
    // sets the offset to 0 at once instead of damping it.
    EXPECT_EQ(scroll()->scrollY(), -40.0f);
    frame(kFrame);
    EXPECT_EQ(scroll()->scrollY(), 0.0f);
    EXPECT_FALSE(scroll()->hasFlag(H5Scroll::kDamping));
}

// ---- scrollbars ----

TEST_F(ScrollTest, VerticalThumbFollowsTheOffset) {
    build(100, 300, {0, 0, 100, 1200});
    scroll()->scrollY(450.0f);
    frame(kFrame);
    const position& thumb = scroll()->verticalThumb();
    // The thumb is to the bar what the box is to the content: 300 * 300 / 1200 = 75. Its top
    // follows the offset in the same ratio, 450 * 300 / 1200 = 112.5.
    EXPECT_EQ(thumb.height, 75.0f);
    EXPECT_FLOAT_EQ(thumb.y, 112.5f);
    EXPECT_EQ(thumb.x, 95.0f) << "4 wide, centred in the 6-wide bar";
    EXPECT_EQ(thumb.width, 4.0f);
    // An overscroll of -40 at the top: drawn from 0 and shorter.
    scroll()->scrollY(0.0f);
    scroll()->dragStart(50, 0);
    scroll()->drag(kFrame, 50, 40, 40.0f, 0.0f, false);
    // Calculates the thumb directly, because a frame would first damp the raw -40 to about -14.8
    // and the numbers below would no longer hold.
    scroll()->calculateScrollbarPosition();
    EXPECT_EQ(scroll()->verticalThumb().y, 0.0f);
    // The 40 px of overscroll shorten the thumb by 40 * 300 / 1200 = 10, from 75 to 65.
    EXPECT_EQ(scroll()->verticalThumb().height, 65.0f);
}

TEST_F(ScrollTest, ThumbNeverShrinksBelowTenPixels) {
    build(100, 300, {0, 0, 100, 100000});
    // In proportion the thumb would be 300 * 300 / 100000 = 0.9 px high, too small to see or grab,
    // so the minimum applies.
    EXPECT_EQ(scroll()->verticalThumb().height, 10.0f);
}

TEST_F(ScrollTest, DefaultsDrawOnlyTheThumbsAndTheCorner) {
    build(100, 300, {0, 0, 100, 1200});
    recorder.fills.clear();
    scroll()->paint(matrix());
    ASSERT_EQ(recorder.fills.size(), 1u);
    const color c = recorder.fills[0].c;
    // Packs the colour as red, green, blue, alpha from the high byte down, so one comparison
    // covers all four channels.
    EXPECT_EQ((int(c.r) << 24) | (int(c.g) << 16) | (int(c.b) << 8) | int(c.a), 0x7B7B7B7B);
    EXPECT_EQ(recorder.fills[0].rect.x, 95.0f);
    EXPECT_EQ(recorder.fills[0].rect.height, 75.0f);

    build(100, 300, {0, 0, 1000, 1200});
    ASSERT_EQ(scroll()->axes(), H5Scroll::kAxisVertical | H5Scroll::kAxisHorizontal);
    recorder.fills.clear();
    scroll()->paint(matrix());
    // Painted in this order: vertical thumb, horizontal thumb, corner. The indices below depend on
    // it.
    ASSERT_EQ(recorder.fills.size(), 3u);
    const PaintRecorder::Fill& corner = recorder.fills[2];
    EXPECT_EQ(corner.c.a, 0x42);
    // The corner is the square where the two 6 px bars meet: 100 - 6 = 94 and 300 - 6 = 294.
    EXPECT_EQ(corner.rect.x, 94.0f);
    EXPECT_EQ(corner.rect.y, 294.0f);
    EXPECT_EQ(corner.rect.width, 6.0f);
    // The horizontal thumb sits centred in the bottom bar.
    EXPECT_EQ(recorder.fills[1].rect.y, 300.0f - 5.0f);
    EXPECT_EQ(recorder.fills[1].rect.height, 4.0f);
}

TEST_F(ScrollTest, DeclaredScrollbarStylesArePaintedWithBorders) {
    // The child is 96 wide, which is 100 minus the two 2 px borders. A wider one would add a
    // horizontal bar and with it more fills.
    build(100, 300, {0, 0, 96, 1200},
          "border: 2px solid #000000; scrollbar-width: 10px; scrollbar-color: #FF0000; "
          "scrollbar-vertical-track-color: #00FF00; scrollbar-vertical-increment-height: 12px; "
          "scrollbar-vertical-decrement-height: 8px; scrollbar-vertical-button-border-spacing: 1px");
    recorder.fills.clear();
    scroll()->paint(matrix());
    // Bar, track, decrement, increment, thumb.
    ASSERT_EQ(recorder.fills.size(), 5u);
    const position bar = recorder.fills[0].rect;
    // The bar lies inside the border: its left edge is 88 and its height 296.
    EXPECT_EQ(bar.x, 100.0f - 2.0f - 10.0f);
    EXPECT_EQ(bar.y, 2.0f);
    EXPECT_EQ(bar.height, 300.0f - 4.0f);
    const position track = recorder.fills[1].rect;
    EXPECT_EQ(track.y, 2.0f + 8.0f + 1.0f);
    // 296 - 8 - 12 - 2 = 274, so the track runs from 11 to 285. The 1 px spacing is taken once for
    // each button.
    EXPECT_EQ(track.height, 300.0f - 4.0f - 8.0f - 12.0f - 2.0f);
    // The spacing lies between button and border: the decrement covers 3 to 11 and the increment
    // 285 to 297, so both touch the track.
    EXPECT_EQ(recorder.fills[2].rect.y, 3.0f);
    EXPECT_EQ(recorder.fills[3].rect.y, 300.0f - 2.0f - 12.0f - 1.0f);
    // At offset 0 the thumb starts at the top of the track, below the decrement button.
    EXPECT_EQ(scroll()->verticalThumb().y, 2.0f + 8.0f + 1.0f);
}

TEST_F(ScrollTest, ImagePropertiesOfTheHorizontalPartsBeginWithScroll) {
    const std::string png = kOnePixelPng;
    build(100, 300, {0, 0, 1000, 100},
          "scroll-horizontal-thumb-image: url(" + png + "); scroll-horizontal-thumb-image-size: 20 30; "
          "scrollbar-horizontal-track-image: url(" + png + "); scrollbar-horizontal-track-image-model: outline; "
          "scroll-horizontal-increment-image: url(" + png + "); scroll-horizontal-increment-image-size: 20; "
          "scroll-horizontal-increment-image-repeat: stretch; scroll-horizontal-increment-image-slice: 1 2 3 4; "
          "scrollbar-horizontal-decrement-image: url(" + png + ")");
    const ScrollComponentStyle& thumb = scroll()->component(H5Scroll::kHorizontalThumb);
    ASSERT_TRUE(thumb.image);
    EXPECT_EQ(thumb.imageSize.width, 20.0f);
    EXPECT_EQ(thumb.imageSize.height, 30.0f);
    EXPECT_EQ(thumb.repeat, 1) << "an absent repeat gives 1";
    EXPECT_EQ(thumb.model, 0);
    const ScrollComponentStyle& track = scroll()->component(H5Scroll::kHorizontalTrack);
    ASSERT_TRUE(track.image);
    EXPECT_EQ(track.model, 1);
    const ScrollComponentStyle& inc = scroll()->component(H5Scroll::kHorizontalIncrement);
    ASSERT_TRUE(inc.image);
    EXPECT_EQ(inc.imageSize.width, 20.0f);
    // A single size value counts for both width and height.
    EXPECT_EQ(inc.imageSize.height, 20.0f);
    EXPECT_EQ(inc.repeat, 0);
    // The slices are stored with the last value first: 1 2 3 4 becomes 4 1 2 3. In CSS order that
    // is left, top, right, bottom.
    EXPECT_EQ((std::vector<int>{inc.slices[0], inc.slices[1], inc.slices[2], inc.slices[3]}),
              (std::vector<int>{4, 1, 2, 3}));
    EXPECT_FALSE(scroll()->component(H5Scroll::kHorizontalDecrement).image)
        << "the scrollbar- form is not read for the horizontal buttons";
    // The horizontal track draws its image although its colour is transparent.
    recorder.images.clear();
    scroll()->paint(matrix());
    // The increment has an image as well, but this paint adds no third one.
    EXPECT_EQ(recorder.images.size(), 2u) << "track and thumb";
}

TEST_F(ScrollTest, VerticalTrackWithAnImageButTransparentColourIsNotDrawn) {
    build(100, 300, {0, 0, 100, 1200},
          std::string("scrollbar-vertical-track-image: url(") + kOnePixelPng + ")");
    // The image did load, so its absence from the paint below comes from the transparent colour.
    // This differs from the horizontal track, which draws its image regardless of colour.
    ASSERT_TRUE(scroll()->component(H5Scroll::kVerticalTrack).image);
    recorder.images.clear();
    recorder.fills.clear();
    scroll()->paint(matrix());
    EXPECT_TRUE(recorder.images.empty());
    EXPECT_EQ(recorder.fills.size(), 1u) << "only the thumb";
}

} // namespace
