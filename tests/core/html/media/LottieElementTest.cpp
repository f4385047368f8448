// The Lottie element: its clock and events, seeking, sizes, frame rendering and dynamic properties, with small
// Lottie files written at test time.
#include "../support/ImageTestSupport.h"

#include "core/html/media/H5ElementLottie.h"

#include <rlottie.h>

using namespace tovri;
using namespace imagetest;
using imagefixtures::makeLottie;

namespace {

// Counts how each load ends, then hands on to the base class so the element behaves as usual.
// Tests wait on the counters, and an exact count also catches a second load or error event.
class CountingLottie : public H5ElementLottie {
public:
    explicit CountingLottie(H5Document* doc) : H5ElementLottie(doc) {}
    void onLoad() override {
        ++loads;
        H5ElementLottie::onLoad();
    }
    void onError() override {
        ++errors;
        H5ElementLottie::onError();
    }
    int loads = 0;
    int errors = 0;
};

struct LottieTest : ImageWindowTest {
    // A Lottie element showing the file name with the given text; loaded unless the text is refused.
    ObjectPtr<CountingLottie> make(const std::string& name, const std::string& json, const char* style = nullptr) {
        write(name, json);
        ObjectPtr<CountingLottie> e(new CountingLottie(doc()));
        // The style is applied, with a zero-length update, before the source is set, so that the
        // first frame is already rendered at the styled size.
        if (style) {
            e->setAttr("style", style);
            e->update(0.0f);
        }
        e->setSrc(name.c_str());
        EXPECT_TRUE(tickUntil([&] { return e->loads || e->errors; })) << name;
        return e;
    }
    // The 60-frame, 2-second animation of 200 × 100.
    ObjectPtr<CountingLottie> standard(const char* style = nullptr) {
        ObjectPtr<CountingLottie> e = make("i26-std.json", makeLottie(200, 100, 60, 30.0), style);
        // Laid out once, as the document would: a dirty layout node counts as a change at every update.
        e->calcLayout(300.0f, 300.0f);
        return e;
    }
    // Blue, green, red and alpha of the pixel at (x, y) of the image the element paints.
    std::vector<int> pixel(H5ElementLottie& e, int x, int y) {
        // Nothing is painted here: the caller must already have an image, and after a property
        // change must seek and paint before reading.
        const HostImage& hi = idraw.images[e.getPaintedImage()->getImage()];
        const size_t at = (size_t(y) * size_t(hi.width) + size_t(x)) * 4u;
        return {hi.pixels[at], hi.pixels[at + 1], hi.pixels[at + 2], hi.pixels[at + 3]};
    }
};

TEST_F(LottieTest, LoadRendersTheFirstFrameAtTheDefaultWidth) {
    open(4201);
    ObjectPtr<CountingLottie> e = standard();
    ASSERT_EQ(e->loads, 1);
    // The file is 200 x 100; at the default width of 100 the height follows its ratio, 100 * 100 /
    // 200 = 50.
    EXPECT_EQ(e->getFrameWidth(), 100);
    EXPECT_EQ(e->getFrameHeight(), 50);
    EXPECT_EQ(e->getDuration(true), 60.0f);
    EXPECT_FLOAT_EQ(e->getDuration(false), 2.0f);
    ASSERT_NE(e->getPaintedImage().get(), nullptr);
    EXPECT_TRUE(e->getPaintedImage()->isValid());
    const HostImage& hi = idraw.images[e->getPaintedImage()->getImage()];
    EXPECT_EQ(hi.inits, 1);
    EXPECT_EQ(hi.width, 100);
    // Blue, opaque, in the drawing interface's byte order (blue first).
    EXPECT_EQ(pixel(*e, 50, 25), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(e->getType(), 0x400083u);
    EXPECT_FALSE(e->getAutoPlay());
}

TEST_F(LottieTest, RenderSizeFollowsTheCssSize) {
    open(4202);
    struct Case {
        const char* style;
        int width, height;
    };
    // One given side sets the other by the 2:1 ratio: width 300 gives height 150, height 50 gives
    // width 100. With both given the ratio is not kept.
    const Case cases[] = {
        {"width:300px", 300, 150},
        {"height:50px", 100, 50},
        {"width:30px;height:70px", 30, 70},
        {"", 100, 50},
    };
    int n = 0;
    for (const Case& c : cases) {
        ObjectPtr<CountingLottie> e =
            make("i26-size" + std::to_string(n++) + ".json", makeLottie(200, 100, 60, 30.0), c.style);
        EXPECT_EQ(e->getFrameWidth(), c.width) << c.style;
        EXPECT_EQ(e->getFrameHeight(), c.height) << c.style;
        EXPECT_EQ(e->getNaturalSize().width, float(c.width)) << c.style;
    }
}

TEST_F(LottieTest, NonLoopingRunCompletesAtItsEndAndRestartsOnPlay) {
    open(4203);
    ObjectPtr<CountingLottie> e = standard();
    logEvents(e.get(), "oncomplete", "complete");
    e->play();
    // Seven steps reach 1.75 s of 2 s, and 0.875 * 59 = 51.6 is cut to frame 51.
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(e->update(0.25f)) << i;
    EXPECT_EQ(e->getCurrentFrame(), 51);
    EXPECT_EQ(log(), "");
    e->update(0.25f); // time reaches 2 s
    EXPECT_EQ(log(), "complete;");
    EXPECT_EQ(e->getCurrentFrame(), 59);
    EXPECT_FALSE(e->getAutoPlay());
    // Completion puts the clock back to 0 but leaves frame 59 showing, so time and frame differ
    // until the next run. That is why one step after play gives 0.25 s and frame 7 (0.125 * 59 =
    // 7.4).
    EXPECT_EQ(e->getTime(), 0.0f);
    // Stopped: updates change nothing.
    EXPECT_FALSE(e->update(0.25f));
    EXPECT_EQ(e->getCurrentFrame(), 59);
    e->play();
    e->update(0.25f);
    EXPECT_EQ(e->getTime(), 0.25f);
    EXPECT_EQ(e->getCurrentFrame(), 7);
}

TEST_F(LottieTest, LoopingRunWrapsWithoutCompleting) {
    open(4204);
    ObjectPtr<CountingLottie> e = standard();
    logEvents(e.get(), "oncomplete", "complete");
    e->setLoop(true);
    e->play();
    // The eighth step reaches the end, where a run without loop would complete; here the clock
    // goes on and no event is logged.
    for (int i = 0; i < 9; ++i)
        e->update(0.25f);
    EXPECT_EQ(e->getCurrentFrame(), 7); // 2.25 s wraps to 0.25 s
    EXPECT_TRUE(e->getAutoPlay());
    EXPECT_EQ(log(), "");
}

TEST_F(LottieTest, EveryComputedFrameFiresEnterframe) {
    open(4205);
    ObjectPtr<CountingLottie> e = standard();
    logEvents(e.get(), "onenterframe", "enterframe");
    e->play();
    e->update(0.25f);
    e->update(0.25f);
    EXPECT_EQ(log(), "enterframe;enterframe;");
    e->pause();
    e->update(0.25f);
    EXPECT_EQ(log(), "enterframe;enterframe;");
}

TEST_F(LottieTest, SeekingByTimeAndByFrame) {
    open(4206);
    ObjectPtr<CountingLottie> e = standard();
    // Loading and layout may already have uploaded, so the seek is measured against this count. It
    // must render and upload exactly once by itself, without waiting for an update.
    const int uploads = idraw.images[e->getPaintedImage()->getImage()].updates;
    // The value is in milliseconds: halfway through 2 s, 0.5 * 59 = 29.5 is cut to frame 29.
    e->gotoAndStop(1000, false);
    EXPECT_EQ(e->getTime(), 1.0f);
    EXPECT_EQ(e->getCurrentFrame(), 29);
    EXPECT_FALSE(e->getAutoPlay());
    EXPECT_TRUE(e->isFrameChanged());
    EXPECT_EQ(idraw.images[e->getPaintedImage()->getImage()].updates, uploads + 1);
    struct Case {
        int value;
        float speed;
        int direction;
        int frame;
    };
    // Indexes outside the range are held to 0 and 59. Speed, even 0 or negative, does not shift a
    // seek, while direction -1 counts from the end: 10 becomes 59 - 10 = 49.
    const Case cases[] = {
        {-5, 1, 1, 0},   {500, 1, 1, 59}, {10, 1, 1, 10}, {10, 2, 1, 10}, {10, 0.5f, 1, 10},
        {10, 1, -1, 49}, {59, 3, -1, 0},  {0, 1, -1, 59}, {33, 0, 1, 33}, {33, -2, 1, 33},
    };
    // The rows share one element, so each sets both speed and direction, and both kinds of seek
    // must land on the same frame.
    for (const Case& c : cases) {
        e->setSpeed(c.speed);
        e->setDirection(c.direction);
        e->gotoAndPlay(c.value, true);
        EXPECT_EQ(e->getCurrentFrame(), c.frame) << c.value << " speed " << c.speed << " dir " << c.direction;
        EXPECT_TRUE(e->getAutoPlay());
        e->gotoAndStop(c.value, true);
        EXPECT_EQ(e->getCurrentFrame(), c.frame) << c.value << " speed " << c.speed << " dir " << c.direction;
    }
    // Backward at time 0 shows the last frame.
    e->setSpeed(1);
    e->setDirection(0);
    e->gotoAndStop(0, false);
    EXPECT_EQ(e->getCurrentFrame(), 59);
}

TEST_F(LottieTest, SpeedZeroHoldsAndNegativeSpeedNeverPassesTheStart) {
    open(4207);
    ObjectPtr<CountingLottie> e = standard();
    e->gotoAndPlay(500, false);
    const int frame = e->getCurrentFrame();
    e->setSpeed(0.0f);
    // At speed 0 update reports no change although the element is still playing, and neither time
    // nor frame moves.
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(e->update(1.0f));
    EXPECT_EQ(e->getCurrentFrame(), frame);
    EXPECT_EQ(e->getTime(), 0.5f);
    e->setSpeed(-1.0f);
    e->update(0.25f);
    EXPECT_EQ(e->getTime(), 0.25f);
    // 0.25 s less 1 s would be -0.75 s; the clock stops at 0 instead of going below it or wrapping
    // to the end.
    e->update(1.0f);
    EXPECT_EQ(e->getTime(), 0.0f);
    EXPECT_EQ(e->getCurrentFrame(), 0);
    // Had the NaN reached the clock, the comparison would fail, because NaN equals nothing, itself
    // included.
    e->setSpeed(std::nanf(""));
    e->update(1.0f);
    EXPECT_EQ(e->getTime(), 0.0f);
}

TEST_F(LottieTest, OneFrameAnimationSeeksToFrameZero) {
    open(4208);
    ObjectPtr<CountingLottie> e = make("i26-one.json", makeLottie(20, 20, 1, 30.0));
    ASSERT_EQ(e->loads, 1);
    e->gotoAndStop(5, true);
    EXPECT_EQ(e->getCurrentFrame(), 0);
    EXPECT_EQ(e->getTime(), 0.0f);
    e->play();
    e->update(0.5f);
    EXPECT_EQ(e->getCurrentFrame(), 0);
}

TEST_F(LottieTest, AutoplayStartsOnlyWithTrue) {
    open(4209);
    const char* values[] = {"true", "yes", nullptr};
    int n = 0;
    for (const char* v : values) {
        ObjectPtr<CountingLottie> e(new CountingLottie(doc()));
        if (v)
            e->setAttr("autoplay", v);
        e->setAttr("speed", "2");
        // Attributes are read before the source is set, so play state and speed are in place when
        // the load finishes.
        e->parseAttributes();
        const std::string name = "i26-auto" + std::to_string(n++) + ".json";
        write(name, makeLottie(200, 100, 60, 30.0));
        e->setSrc(name.c_str());
        ASSERT_TRUE(tickUntil([&] { return e->loads == 1; }));
        e->update(0.25f);
        const bool expected = v && std::string(v) == "true";
        EXPECT_EQ(e->getTime(), expected ? 0.5f : 0.0f) << (v ? v : "none");
    }
}

TEST_F(LottieTest, BadSourcesFireErrorAndControlsDoNothing) {
    open(4210);
    // An empty file, cut-off JSON, a valid object without an animation, plain text and a valid
    // array: each must end in one error and no load.
    const std::string texts[] = {"", "{", "{\"v\":1}", "not json at all", "[1,2,3]"};
    int n = 0;
    for (const std::string& t : texts) {
        ObjectPtr<CountingLottie> e = make("i26-bad" + std::to_string(n++) + ".json", t);
        EXPECT_EQ(e->errors, 1) << t;
        EXPECT_EQ(e->loads, 0) << t;
        EXPECT_EQ(e->getDuration(true), 0.0f);
        e->gotoAndPlay(10, true);
        EXPECT_EQ(e->getCurrentFrame(), 0);
        e->play();
        EXPECT_FALSE(e->update(1.0f));
        EXPECT_FALSE(e->setProperty("fillcolor", "**", "#ff0000"));
    }
}

TEST_F(LottieTest, HugeFrameBufferFiresErrorInsteadOfAllocating) {
    open(4211);
    struct Case {
        const char* style;
    };
    // The sizes go past different limits. 3000000000 does not fit a signed 32-bit int. 70000 *
    // 70000 is 4900000000 pixels, which in 32 bits would wrap to 605032704 and look much smaller,
    // so the size has to be judged in wider arithmetic.
    const Case cases[] = {{"width:100000px;height:100000px"}, {"width:3000000000px"}, {"width:70000px;height:70000px"}};
    int n = 0;
    for (const Case& c : cases) {
        ObjectPtr<CountingLottie> e =
            make("i26-huge" + std::to_string(n++) + ".json", makeLottie(200, 100, 60, 30.0), c.style);
        EXPECT_EQ(e->errors, 1) << c.style;
        EXPECT_EQ(e->getFrameBuffer(), nullptr) << c.style;
        EXPECT_EQ(e->getPaintedImage().get(), nullptr) << c.style;
        EXPECT_FALSE(e->paint(nullptr));
        e->layout(0.0f); // the refused size is not asked for again
        EXPECT_EQ(e->errors, 1) << c.style;
    }
}

TEST_F(LottieTest, FillColorPropertyTurnsTheFillRed) {
    open(4212);
    ObjectPtr<CountingLottie> e = standard();
    // Wrong keyword case, wrong value shapes, no path: nothing is set.
    const char* const refused[][3] = {
        {"FILLCOLOR", "**", "#ff0000"}, {"trscale", "**", "2"},         {"trposition", "**", "1,2,3"},
        {"trscale", "**", "1,nan"},     {"nosuch", "**", "1"},          {"fillcolor", "**", "not-a-colour"},
        {"fillcolor", "**", "#ff00"},   {"fillcolor", "**", "#gg0000"}, {"strokecolor", "**", "lab(1 2 3)"},
        {"fillcolor", "**", ""},        {"fillcolor", "", "#ff0000"},   {"fillopacity", "**", "inf"},
    };
    // trscale and trposition need exactly two finite numbers, so "2", "1,2,3" and "1,nan" fail.
    // Unlike the script method, this call reports the refusal.
    for (const auto& r : refused)
        EXPECT_FALSE(e->setProperty(r[0], r[1], r[2])) << r[0] << " " << r[1] << " " << r[2];
    // A path that matches nothing is set and changes nothing.
    EXPECT_TRUE(e->setProperty("fillcolor", "nosuch.layer.**", "#ff0000"));
    e->gotoAndStop(30, true);
    EXPECT_TRUE(e->paint(nullptr));
    EXPECT_EQ(pixel(*e, 50, 25), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_TRUE(e->setProperty("fillcolor", "**", "#ff0000"));
    // Shown from the next rendered frame.
    e->gotoAndStop(40, true);
    e->paint(nullptr);
    EXPECT_EQ(pixel(*e, 50, 25), (std::vector<int>{0, 0, 255, 255}));
    // Half opacity comes out straight, not premultiplied.
    EXPECT_TRUE(e->setProperty("fillopacity", "**", "50"));
    e->gotoAndStop(45, true);
    e->paint(nullptr);
    const std::vector<int> p = pixel(*e, 50, 25);
    // Half of 255 is 127.5, hence 128 with a tolerance of 2. Premultiplied red would drop to about
    // 128 as well, while straight red stays near 255; the bound of 250 leaves room for rounding.
    EXPECT_NEAR(p[3], 128, 2);
    EXPECT_GE(p[2], 250);
    EXPECT_EQ(p[0], 0);
}

} // namespace
