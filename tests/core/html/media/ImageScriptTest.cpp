// The image and Lottie element classes as page scripts see them, with small Lottie files written at test time.
#include "../support/ImageTestSupport.h"

#include "core/html/dom/IMutationObserverMgr.h"
#include "core/html/media/H5ElementImage.h"
#include "core/html/media/H5ElementLottie.h"
#include "core/script/runtime/ScriptObject.h"

using namespace tovri;
using namespace imagetest;
using imagefixtures::makeLottie;
using imagefixtures::makePng;

namespace {

struct Case {
    const char* script;
    const char* expected;
};

// Counts the attribute changes reported for "src".
struct SrcRecords : IMutationObserverMgr {
    std::vector<std::string> old;
    void recordAttributesMutation(H5Element*, const stringT& name, const stringT& oldValue) override {
        if (name == "src")
            old.push_back(oldValue.c_str());
    }
};

// Each test gets one image and one Lottie element, held from C++ and seen by scripts as the
// globals img and lot.
struct ImageScriptTest : ImageWindowTest {
    ObjectPtr<H5ElementImage> img;
    ObjectPtr<H5ElementLottie> lot;
    void SetUp() override {
        ImageWindowTest::SetUp();
        NameString::init();
        open(4501);
        // Made by the document's factory, as a page's tags are.
        img = dynamic_cast<H5ElementImage*>(doc()->createElement("img").get());
        lot = dynamic_cast<H5ElementLottie*>(doc()->createElement("tovri-lottie").get());
        ASSERT_TRUE(img && lot);
        JSContext* ctx = window->scriptState()->getContext();
        script::setGlobal(ctx, "img", script::ScriptObject::push(ctx, img));
        script::setGlobal(ctx, "lot", script::ScriptObject::push(ctx, lot));
        // Handlers append to this global across separate evals, so a case that wants only its own
        // events first resets it with log = [].
        js("var log = [];");
    }
    // The observer is cleared first because ImageMembers registers a local object that is gone
    // once the test body ends.
    void TearDown() override {
        hf_setMutationObserverMgr(nullptr);
        img = nullptr;
        lot = nullptr;
        ImageWindowTest::TearDown();
    }
    std::string js(const std::string& source) { return eval(*window, source); }
    // Cases run in order in one window, so speed, direction, handlers and other state carry into
    // later rows; reordering them can change results. A mismatch does not stop the loop.
    template <size_t N> void check(const Case (&cases)[N]) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.script);
            EXPECT_EQ(js(c.script), c.expected);
        }
    }
    // A duration above 0 frames marks the end of loading, since an element without an animation
    // reports 0. On failure the assertion leaves this helper, not the calling test.
    void loadLottie(const std::string& name, const std::string& json) {
        write(name, json);
        js("lot.src = '" + name + "'");
        ASSERT_TRUE(tickUntil([&] { return lot->getDuration(true) > 0.0f; })) << name;
    }
    // Blue, green and red of the painted frame's pixel at (x, y).
    std::string pixel(int x, int y) {
        lot->paint(nullptr);
        const HostImage& hi = idraw.images[lot->getPaintedImage()->getImage()];
        // Rows follow one another with four bytes per pixel: in an image 100 wide, (50, 25) starts
        // at byte (25 * 100 + 50) * 4 = 10200.
        const size_t at = (size_t(y) * size_t(hi.width) + size_t(x)) * 4u;
        return std::to_string(hi.pixels[at]) + "," + std::to_string(hi.pixels[at + 1]) + "," +
               std::to_string(hi.pixels[at + 2]);
    }
};

TEST_F(ImageScriptTest, ImageMembers) {
    write("i26-s.png", makePng(30, 12));
    SrcRecords records;
    hf_setMutationObserverMgr(&records);
    // No tick runs before the pending loads are counted, so the load started here is still open
    // then.
    const Case before[] = {
        {"img.width + '|' + img.height", "0|0"},
        {"img.src = 'i26-s.png'; img.src = 'i26-s.png'; img.src", "i26-s.png"},
        {"String(img)", "[H5ElementImage object]"},
        {"String(H5ElementImage)", "[H5ElementImage class]"},
        {"try { new H5ElementImage() } catch (e) { e.message }", "Illegal constructor"},
        {"H5ElementTag.prototype.isPrototypeOf(img)", "true"},
        {"document.createElement('img') instanceof H5ElementImage", "true"},
    };
    check(before);
    // The same source twice: one load, two recorded changes (the second from the text already set).
    EXPECT_EQ(window->getPendingLoads(), 1);
    EXPECT_EQ(records.old, (std::vector<std::string>{"", "i26-s.png"}));
    ASSERT_TRUE(tickUntil([&] { return img->getNaturalSize().width > 0; }));
    EXPECT_EQ(idraw.uploadedImages(), 1);
    // A style width wins over the file's 30, and calc(10px + 2px) reads 12. The height property
    // turns "7px" into 7 while the attribute keeps its text, and src returns the text as written,
    // with "../" left in. The last row borrows the image getter for the Lottie element, which is
    // accepted because that class derives from the image class; its src was not set here.
    const Case after[] = {
        {"img.width + '|' + img.height", "30|12"},
        {"img.style.width = '120px'; img.width", "120"},
        {"img.height = '7px'; img.height + '|' + img.getAttribute('height')", "7|7px"},
        {"img.style.width = 'calc(10px + 2px)'; img.width", "12"},
        {"img.src = './pics/../i26-s.png'; img.src", "./pics/../i26-s.png"},
        {"Object.getOwnPropertyDescriptor(H5ElementImage.prototype, 'src').get.call(lot)", ""},
    };
    check(after);
}

TEST_F(ImageScriptTest, LottieBeforeLoad) {
    // No source is set in this test. Seeks still change the play flag but fire no enterframe, so
    // the log stays empty. The last two rows use a wrong receiver: the message names the class of
    // another element, but not that of a plain object.
    const Case cases[] = {
        {"lot.getDuration(true) + '|' + lot.getDuration()", "0|0"},
        {"lot.onenterframe = function(e) { log.push(e.currentFrame) }; lot.gotoAndPlay(10, true); "
         "lot.gotoAndStop(3, true); log.length + '|' + lot.autoPlay",
         "0|false"},
        {"lot.setProperty('fillcolor', '**', '#ff0000')", "undefined"},
        {"lot.play(); lot.autoPlay", "true"},
        {"lot.pause(); lot.autoPlay", "false"},
        {"lot.autoPlay = true; lot.autoPlay", "true"},
        {"lot.stop(); lot.autoPlay", "false"},
        {"lot.loop = true; lot.loop", "true"},
        {"String(lot) + '|' + String(H5ElementLottie)", "[H5ElementLottie object]|[H5ElementLottie class]"},
        {"try { new H5ElementLottie() } catch (e) { e.message }", "Illegal constructor"},
        {"H5ElementImage.prototype.isPrototypeOf(lot) && document.createElement('lottie') instanceof H5ElementLottie",
         "true"},
        {"try { H5ElementLottie.prototype.play.call(img) } catch (e) { e.message }",
         "expect type H5ElementLottie, but got H5ElementImage or null"},
        {"try { H5ElementLottie.prototype.getDuration.call({}) } catch (e) { e.message }",
         "expect type H5ElementLottie"},
    };
    check(cases);
}

TEST_F(ImageScriptTest, LottieDurationSeeksAndDirection) {
    loadLottie("i26-js.json", makeLottie(200, 100, 60, 30.0));
    // The animation has 60 frames at 30 a second, so 2 s. In a seek, true means a frame index and
    // false a time in milliseconds: 500 ms is a quarter of the run, and 0.25 * 59 = 14.75 is cut
    // to frame 14. Indexes are held to 0 through 59, speed does not shift a seek, and direction 0
    // acts like -1.
    const Case cases[] = {
        {"lot.getDuration(true) + '|' + lot.getDuration() + '|' + lot.getDuration(false)", "60|2|2"},
        {"lot.onenterframe = function(e) { log.push(e.type + ':' + e.currentFrame) }; "
         "lot.setSpeed(3); lot.gotoAndStop(10, true); log.join()",
         "enterframe:10"},
        {"log = []; lot.setSpeed(0.25); lot.gotoAndStop(10, true); log.join() + '|' + lot.autoPlay",
         "enterframe:10|false"},
        {"log = []; lot.setSpeed(1); lot.gotoAndStop(500, false); log.join()", "enterframe:14"},
        {"log = []; lot.gotoAndStop(900, true); log.join()", "enterframe:59"},
        {"log = []; lot.gotoAndStop(-4, true); log.join()", "enterframe:0"},
        {"log = []; lot.gotoAndPlay(30, true); log.join() + '|' + lot.autoPlay", "enterframe:30|true"},
        {"log = []; lot.setDirection(0); lot.gotoAndStop(0, false); lot.setDirection(-1); lot.gotoAndStop(0, false); "
         "lot.setDirection(1); lot.gotoAndStop(0, false); log.join()",
         "enterframe:59,enterframe:59,enterframe:0"},
    };
    check(cases);
    js("lot.gotoAndStop(500, false)");
    EXPECT_EQ(lot->getTime(), 0.5f);
    // Backward play counts from the end.
    js("log = []; lot.setDirection(-1); lot.gotoAndPlay(0, false)");
    // Half a second back from the end leaves 0.75 of the run, and 0.75 * 59 = 44.25 gives frame
    // 44. Subtracting the forward frame, 59 - 14, would give 45 instead.
    lot->update(0.5f);
    EXPECT_EQ(js("log.join()"), "enterframe:59,enterframe:44");
}

TEST_F(ImageScriptTest, LottiePlaysToItsEndAndRestarts) {
    loadLottie("i26-run.json", makeLottie(200, 100, 60, 30.0));
    const Case cases[] = {
        {"lot.play(); lot.autoPlay", "true"},
        {"lot.pause(); lot.autoPlay", "false"},
        {"lot.play(); lot.stop(); lot.autoPlay", "false"},
    };
    check(cases);
    EXPECT_EQ(lot->getTime(), 0.0f);
    js("lot.oncomplete = function(e) { log.push(e.type + ':' + lot.autoPlay + ':' + (e instanceof LottieEvent)) }; "
       "lot.play()");
    // Eight steps of 0.25 s reach exactly the 2 s duration; quarters add up without rounding in a
    // float, so the last step completes the run.
    for (int i = 0; i < 8; ++i)
        lot->update(0.25f);
    // The handler runs before the flag is cleared; afterwards autoPlay reads false and the last frame stays.
    EXPECT_EQ(js("log.join() + '|' + lot.autoPlay"), "complete:true:false|false");
    EXPECT_EQ(lot->getCurrentFrame(), 59);
    js("lot.onenterframe = function(e) { log.push(e.currentFrame) }; log = []; lot.play()");
    // A step of zero is enough to show the restart: the clock is back at 0, so frame 0 replaces
    // the held frame 59.
    lot->update(0.0f);
    EXPECT_EQ(js("log.join()"), "0");
    EXPECT_EQ(lot->getCurrentFrame(), 0);
}

// A one-frame animation: every jump by frame index lands on frame 0 at time 0.
TEST_F(ImageScriptTest, OneFrameAnimationJumpsToFrameZero) {
    loadLottie("i26-one.json", makeLottie(20, 20, 1, 30.0));
    // 7 and -2 are both held to the single index 0, and each seek still fires enterframe though
    // the frame number does not change.
    const Case cases[] = {
        {"lot.getDuration(true)", "1"},
        {"lot.onenterframe = function(e) { log.push(e.currentFrame) }; lot.gotoAndStop(0, true); "
         "lot.gotoAndStop(7, true); lot.gotoAndPlay(-2, true); log.join()",
         "0,0,0"},
    };
    check(cases);
    EXPECT_EQ(lot->getTime(), 0.0f);
    EXPECT_EQ(lot->getCurrentFrame(), 0);
}

TEST_F(ImageScriptTest, SetPropertyTurnsTheFillRedAndIgnoresWhatItCannotSet) {
    loadLottie("i26-red.json", makeLottie(200, 100, 60, 30.0));
    // The fixture's fill is blue; pixels read blue, green, red.
    const std::string blue = "255,0,0", red = "0,0,255";
    // Scripts get undefined for a refused call just as for an accepted one, so the blue pixel
    // checked afterwards is what shows that no row took effect.
    const Case ignored[] = {
        {"lot.setProperty('fillcolor', '**')", "undefined"},
        {"lot.setProperty('fillcolor', '**', '#ff0000', 1)", "undefined"},
        {"lot.setProperty('FILLCOLOR', '**', '#ff0000')", "undefined"},
        {"lot.setProperty('nosuch', '**', 1)", "undefined"},
        {"lot.setProperty('fillcolor', '**', 'no-such-colour')", "undefined"},
        {"lot.setProperty('fillcolor', '**', '#ff00')", "undefined"},
        {"lot.setProperty('fillcolor', '', '#ff0000')", "undefined"},
        {"lot.setProperty('fillcolor', 'nosuch.**', '#ff0000')", "undefined"},
        {"lot.setProperty('trscale', '**', '50')", "undefined"},
        {"lot.setProperty('fillopacity', '**', 'x')", "undefined"},
    };
    check(ignored);
    js("lot.gotoAndStop(20, true)");
    EXPECT_EQ(pixel(50, 25), blue);
    // The colour's alpha is not used.
    js("lot.setProperty('fillcolor', '**', 'rgba(255,0,0,0.1)'); lot.gotoAndStop(30, true)");
    EXPECT_EQ(pixel(50, 25), red);
    js("lot.setProperty('fillcolor', '**', '#0000ff'); lot.gotoAndStop(31, true)");
    EXPECT_EQ(pixel(50, 25), blue);
    js("lot.setProperty('fillcolor', '**', 'red'); lot.gotoAndStop(32, true)");
    EXPECT_EQ(pixel(50, 25), red);
    // Half scale: the rectangle no longer covers the corner (the frame is 100 x 50 at the default width).
    EXPECT_EQ(pixel(5, 5), red);
    js("lot.setProperty('trscale', '**', '50,50'); lot.gotoAndStop(33, true)");
    EXPECT_EQ(pixel(5, 5), "0,0,0");
    // With the empty corner, a middle that is still red shows that the rectangle shrank and did
    // not vanish.
    EXPECT_EQ(pixel(50, 25), red);
}

// A conversion that throws lets the call run and throws afterwards.
TEST_F(ImageScriptTest, ThrowingArgumentsAreThrownAfterTheCall) {
    loadLottie("i26-throw.json", makeLottie(200, 100, 60, 30.0));
    // The two conversions throw different messages, so the text caught tells which one the call
    // used: a number for fillopacity and setSpeed, a string for src. The later rows need the
    // global bad from the first.
    const Case cases[] = {
        {"var bad = { toString() { throw new Error('no text') }, valueOf() { throw new Error('no number') } }; "
         "try { lot.setProperty('fillopacity', '**', bad); 'none' } catch (e) { e.message }",
         "no number"},
        {"try { lot.setSpeed(bad); 'none' } catch (e) { e.message }", "no number"},
        {"try { img.src = bad; 'none' } catch (e) { e.message }", "no text"},
    };
    check(cases);
}

} // namespace
