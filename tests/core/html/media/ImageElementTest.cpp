// Decoded images, animated GIFs and the img element: loading, sizing, the frame step, painting and clip records.
#include "../support/ImageTestSupport.h"

#include "common/private/Base64.h"
#include "core/html/media/H5ElementImage.h"
#include "core/html/style/ImageHandler.h"
#include "core/html/window/H5WindowParts.h"

using namespace tovri;
using namespace imagetest;
using imagefixtures::makeGif;
using imagefixtures::makePng;

namespace {

// Wraps encoded bytes for a loader. Callers pass temporaries, which live to the end of the full
// expression, so the bytes outlast a load call made in the same statement.
ObjectPtr<DataStream> stream(const imagefixtures::Bytes& bytes) {
    ObjectPtr<DataStream> s(new DataStream());
    s->setData(bytes.data(), unsigned(bytes.size()), false);
    return s;
}

// The label says PNG whatever the bytes are. One test passes a GIF this way and still expects an
// animator, so the kind of picture must come from the bytes.
std::string dataUrl(const imagefixtures::Bytes& bytes) {
    const stringT encoded = bxutil::base64Encode(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return std::string("data:image/png;base64,") + encoded.c_str();
}

// An image element that counts its "load" and "error" notifications.
class CountingImage : public H5ElementImage {
public:
    explicit CountingImage(H5Document* doc) : H5ElementImage(doc) {}
    // Counts first and then runs the base version, so the element still does what it normally does
    // on a load.
    void onLoad() override {
        ++loads;
        H5ElementImage::onLoad();
    }
    void onError() override {
        ++errors;
        H5ElementImage::onError();
    }
    int loads = 0;
    int errors = 0;
};

// Reaches the tick interface of the handler's animator so that a test can pass exact time steps
// without a window clock. The result is null when there is no animator, as for a still picture.
IWindowTickable* tickableOf(ImageHandler& h) {
    return dynamic_cast<IWindowTickable*>(h.getAnimator());
}

struct ImageTest : ImageWindowTest {};

TEST_F(ImageTest, StillImageUploadsOnceAndBecomesValid) {
    open(4101);
    ObjectPtr<ImageHandler> h(new ImageHandler(WeakPtr<H5Window>(window.get()), "a.png"));
    int heard = 0, okCount = 0;
    // Listeners hear the result of each load, whereas the callback set further down is for the
    // first completion. The counters below tell the two apart.
    h->listeners.add([&](ImageHandler* who, bool ok) {
        EXPECT_EQ(who, h.get());
        ++heard;
        okCount += ok ? 1 : 0;
    });
    int completions = 0;
    h->setCallback([&](bool ok) { completions += ok ? 1 : 0; });
    ASSERT_TRUE(h->load(stream(makePng(4, 3, 0x11223344))));
    EXPECT_TRUE(h->isValid());
    EXPECT_EQ(h->getAnimator(), nullptr);
    const HostImage& hi = idraw.images[h->getImage()];
    EXPECT_EQ(hi.inits, 1);
    EXPECT_EQ(hi.width, 4);
    EXPECT_EQ(hi.height, 3);
    ASSERT_EQ(hi.pixels.size(), 4u * 3u * 4u);
    // The colour 0x11223344 is laid out with its high byte first, so byte 0 is red 0x11 and byte 3
    // is alpha 0x44.
    EXPECT_EQ(hi.pixels[0], 0x11);
    EXPECT_EQ(hi.pixels[3], 0x44);
    size natural;
    h->getImageSize(natural);
    EXPECT_EQ(natural.width, 4.0f);
    EXPECT_EQ(natural.height, 3.0f);
    // A second load reports again but completes only once.
    ASSERT_TRUE(h->load(stream(makePng(4, 3))));
    // Two loads give two reports to the listener, both good, but one completion.
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(okCount, 2);
    EXPECT_EQ(completions, 1);
}

TEST_F(ImageTest, BadBytesFailWithoutAHandle) {
    open(4102);
    // The name is part of the case because the handler looks at its suffix as well as at the
    // bytes.
    struct Case {
        const char* url;
        imagefixtures::Bytes bytes;
    };
    const Case cases[] = {
        {"junk.png", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}},
        {"empty.png", {}},
        // The suffix test is case-sensitive: Lottie text under ".JSON" is decoded as a picture and fails.
        {"anim.JSON", {'{', '}'}},
        {"truncated.png",
         [] {
             // Half a file still begins like a proper PNG, so this case gets past a check of the
             // first bytes and has to fail later on.
             imagefixtures::Bytes png = makePng(8, 8);
             png.resize(png.size() / 2);
             return png;
         }()},
    };
    for (const Case& c : cases) {
        ObjectPtr<ImageHandler> h(new ImageHandler(WeakPtr<H5Window>(window.get()), c.url));
        int failures = 0;
        h->listeners.add([&](ImageHandler*, bool ok) { failures += ok ? 0 : 1; });
        // Each failure must show in four ways: load answers false, the handler is not ready, there
        // is no animator, and the listener hears exactly one failure.
        EXPECT_FALSE(h->load(stream(c.bytes))) << c.url;
        EXPECT_FALSE(h->isReady()) << c.url;
        EXPECT_EQ(h->getAnimator(), nullptr) << c.url;
        EXPECT_EQ(failures, 1) << c.url;
    }
    ObjectPtr<ImageHandler> none(new ImageHandler(WeakPtr<H5Window>(window.get()), "x.png"));
    // A null stream is a failed load too, not a crash.
    EXPECT_FALSE(none->load(nullptr));
    // Covers all the handlers above at once: none of them may have uploaded a picture.
    EXPECT_EQ(idraw.uploadedImages(), 0);
}

TEST_F(ImageTest, GoneWindowGivesNoHandle) {
    WeakPtr<H5Window> gone;
    {
        // The window's sole owner ends with the block, so the weak pointer has already expired
        // when the handler is made.
        ObjectPtr<H5Window> w(new H5Window(4103));
        gone = WeakPtr<H5Window>(w.get());
    }
    ObjectPtr<ImageHandler> h(new ImageHandler(gone, "a.png"));
    EXPECT_EQ(h->getImage(), nullptr);
    // Decoding needs no window, so load succeeds; the handler is still not valid, because without
    // a window there is no image handle to upload to.
    EXPECT_TRUE(h->load(stream(makePng(2, 2))));
    EXPECT_FALSE(h->isValid());
}

TEST_F(ImageTest, GifAdvancesOnTheSeventhSixteenMillisecondTick) {
    open(4104);
    ObjectPtr<ImageHandler> h(new ImageHandler(WeakPtr<H5Window>(window.get()), "a.gif"));
    // Each pair is a colour index and a delay. GIF delays count hundredths of a second, so 10
    // means 100 ms, and the pixel checks show 0, 1 and 2 as red, green and blue.
    ASSERT_TRUE(h->load(stream(makeGif(2, 2, {{0, 10}, {1, 10}, {2, 10}}))));
    IWindowTickable* t = tickableOf(*h);
    ASSERT_NE(t, nullptr);
    const HostImage& hi = idraw.images[h->getImage()];
    EXPECT_EQ(hi.pixels[0], 255); // red first
    // Six ticks of 16 ms make 96 ms, just short of the 100 ms delay; the seventh makes 112 ms and
    // brings the next frame.
    for (int tick = 1; tick <= 6; ++tick) {
        t->tick(0.016f);
        EXPECT_FALSE(h->getAnimator()->shouldUpdate()) << tick;
    }
    // The first frame arrived as the initial upload, so it does not count as an update.
    EXPECT_EQ(hi.updates, 0);
    t->tick(0.016f);
    EXPECT_TRUE(h->getAnimator()->shouldUpdate());
    ASSERT_EQ(hi.updates, 1);
    EXPECT_EQ(hi.pixels[0], 0);
    EXPECT_EQ(hi.pixels[1], 255); // green
    // Counting starts again from 0: six more ticks do not advance.
    for (int tick = 1; tick <= 6; ++tick)
        t->tick(0.016f);
    // The 12 ms left over from the seventh tick are dropped. Had they been carried over, 12 + 96 =
    // 108 ms would have passed the delay and given a second update.
    EXPECT_EQ(hi.updates, 1);
}

TEST_F(ImageTest, GifStepsOneFramePerTickAndWrapsAfterARest) {
    open(4105);
    ObjectPtr<ImageHandler> h(new ImageHandler(WeakPtr<H5Window>(window.get()), "a.gif"));
    ASSERT_TRUE(h->load(stream(makeGif(2, 2, {{0, 10}, {2, 10}}))));
    IWindowTickable* t = tickableOf(*h);
    ASSERT_NE(t, nullptr);
    const HostImage& hi = idraw.images[h->getImage()];
    t->tick(0.5f); // five delays' worth: one frame only
    EXPECT_EQ(hi.updates, 1);
    EXPECT_EQ(hi.pixels[2], 255); // blue
    // After the last frame one decode rewinds and gives nothing; the first frame comes a tick later.
    t->tick(0.5f);
    EXPECT_EQ(hi.updates, 1);
    EXPECT_FALSE(h->getAnimator()->shouldUpdate());
    // No time has to pass here: after the rewind even a tick of zero length brings the first frame
    // back.
    t->tick(0.0f);
    EXPECT_EQ(hi.updates, 2);
    EXPECT_EQ(hi.pixels[0], 255); // red again
}

TEST_F(ImageTest, GifIsTickedByItsWindowUntilTheHandlerGoes) {
    open(4106);
    // The window takes its time from this test clock, so the frame steps below come from the
    // clock's jumps and not from real time.
    setClock(20.0f);
    ObjectPtr<ImageHandler> h(new ImageHandler(WeakPtr<H5Window>(window.get()), "a.gif"));
    ASSERT_TRUE(h->load(stream(makeGif(2, 2, {{0, 1}, {1, 1}}))));
    // Kept apart from the handler because it is needed as a key after the handler has gone.
    unsigned int* image = h->getImage();
    window->tick();
    // The delay is 10 ms and each step 100 ms, so an update should come early; the limit of 21 s
    // ends the loop if the window does not tick the animation at all.
    for (float t = 20.1f; t < 21.0f && idraw.images[image].updates == 0; t += 0.1f) {
        setClock(t);
        window->tick();
    }
    EXPECT_GE(idraw.images[image].updates, 1);
    // Dropping the last reference must delete the host's image and also take the animation off the
    // window's tick list, which the next tick would otherwise run into.
    h = nullptr;
    EXPECT_TRUE(idraw.images[image].deleted);
    setClock(22.0f);
    window->tick(); // no tickable left behind
}

TEST_F(ImageTest, ElementLoadsEachSourceOnceAndSizesFromTheImage) {
    open(4107);
    write("i26-a.png", makePng(40, 10));
    ObjectPtr<CountingImage> a(new CountingImage(doc())), b(new CountingImage(doc()));
    a->setSrc("i26-a.png");
    a->setSrc("i26-a.png");
    b->setAttr("src", "i26-a.png");
    // Three requests for one file make one load: the repeated source on a starts nothing new, and
    // b joins the load under way.
    EXPECT_EQ(window->getPendingLoads(), 1);
    ASSERT_TRUE(tickUntil([&] { return a->loads == 1 && b->loads == 1; }));
    // Both elements hold the same handler, which is why a single upload serves them both.
    EXPECT_EQ(a->getImagePtr().get(), b->getImagePtr().get());
    EXPECT_EQ(idraw.uploadedImages(), 1);
    EXPECT_EQ(a->getNaturalSize().width, 40.0f);
    // Without a CSS size the natural 40 x 10 answers, and the ratio is 40 / 10 = 4.
    EXPECT_EQ(a->getWidth(), 40);
    EXPECT_EQ(a->getHeight(), 10);
    EXPECT_EQ(a->getAspectRatioWidth(), 40.0f);
    EXPECT_EQ(a->getAspectRatio(), 4.0f);
    EXPECT_EQ(a->getSrc(), stringT("i26-a.png"));
    EXPECT_STREQ(a->getAttr("src", ""), "i26-a.png");
    // The empty text starts nothing.
    a->setSrc("");
    a->setSrc(nullptr);
    EXPECT_EQ(window->getPendingLoads(), 0);
    // onMeasure answers the natural size whatever the constraints.
    const size m = a->onMeasure(1.0f, H5CssLayout::measure_mode(0), 1.0f, H5CssLayout::measure_mode(0));
    EXPECT_EQ(m.width, 40.0f);
    EXPECT_EQ(m.height, 10.0f);
}

TEST_F(ImageTest, UndecodableAndMissingSourcesFireError) {
    open(4108);
    write("i26-bad.png", std::string("definitely not a picture"));
    // Two elements share the bad source, to check that a failed shared load is reported to both of
    // them.
    ObjectPtr<CountingImage> bad(new CountingImage(doc())), bad2(new CountingImage(doc())),
        missing(new CountingImage(doc())), inline_(new CountingImage(doc()));
    bad->setSrc("i26-bad.png");
    bad2->setSrc("i26-bad.png");
    missing->setSrc("i26-no-such-file.png");
    inline_->setSrc("data:image/png;base64,!!!!");
    // A data URL is dealt with inside setSrc, so its error has already been counted before any
    // tick; the file sources need the ticks below.
    EXPECT_EQ(inline_->errors, 1);
    ASSERT_TRUE(tickUntil([&] { return bad->errors && bad2->errors && missing->errors; }));
    EXPECT_EQ(bad->loads + bad2->loads + missing->loads, 0);
    // A failed source is asked for again by the next element.
    write("i26-bad.png", makePng(2, 2));
    // The file now holds a good picture, so this element can load just if the earlier failure was
    // not remembered for the name.
    ObjectPtr<CountingImage> retry(new CountingImage(doc()));
    retry->setSrc("i26-bad.png");
    ASSERT_TRUE(tickUntil([&] { return retry->loads == 1; }));
}

TEST_F(ImageTest, CssWidthKeepsTheImageProportions) {
    open(4109);
    // The view size keeps the proportions; getWidth and getHeight answer the CSS size, else the natural one.
    struct Case {
        const char* style;
        float width, height, ratio;
        int cssOrNaturalWidth, cssOrNaturalHeight;
    };
    // The picture is 400 x 100, a ratio of 4. A width of 200 gives a height of 200 / 4 = 50, and a
    // height of 50 gives a width of 50 * 4 = 200. With both sizes set the picture's proportions no
    // longer count and the ratio is 0.
    const Case cases[] = {
        {"width:200px", 200, 50, 4, 200, 100},
        {"height:50px", 200, 50, 4, 400, 50},
        {"width:120px;height:30px", 120, 30, 0, 120, 30},
        {"", 400, 100, 4, 400, 100},
    };
    for (const Case& c : cases) {
        ObjectPtr<CountingImage> e(new CountingImage(doc()));
        e->setAttr("style", c.style);
        // Run before the source is set, so that the style is already taken in when the picture
        // arrives.
        e->update(0.0f);
        e->setSrc(dataUrl(makePng(400, 100)).c_str());
        // The load is complete as soon as setSrc returns, because the bytes are in the URL; no
        // ticking is needed.
        ASSERT_EQ(e->loads, 1) << c.style;
        EXPECT_EQ(e->getAspectRatioWidth(), c.width) << c.style;
        EXPECT_EQ(e->getAspectRatioHeight(), c.height) << c.style;
        EXPECT_EQ(e->getAspectRatio(), c.ratio) << c.style;
        EXPECT_EQ(e->getWidth(), c.cssOrNaturalWidth) << c.style;
        EXPECT_EQ(e->getHeight(), c.cssOrNaturalHeight) << c.style;
    }
}

TEST_F(ImageTest, WidthAndHeightAttributesAnswerBeforeLoad) {
    open(4110);
    ObjectPtr<CountingImage> e(new CountingImage(doc()));
    // With neither a picture nor a size attribute the width is 0.
    EXPECT_EQ(e->getWidth(), 0);
    e->setAttr("width", "120px");
    e->setAttr("height", "80px");
    EXPECT_EQ(e->getWidth(), 120);
    EXPECT_EQ(e->getHeight(), 80);
    // The attribute also feeds the view size and the content size, so layout can reserve room
    // before any picture is there.
    EXPECT_EQ(e->getAspectRatioWidth(), 120.0f);
    EXPECT_STREQ(e->getAttr("width", ""), "120px");
    size content;
    e->getContentSize(content);
    EXPECT_EQ(content.width, 120.0f);
    // "draggable" makes the image draggable whatever its value; other attributes become inline style.
    e->setAttr("draggable", "false");
    EXPECT_TRUE(e->isDraggable());
    e->setAttr("opacity", "0.25");
    e->update(0.0f);
    EXPECT_STREQ(e->getStyleProperty("opacity", false, ""), "0.25");
    // An image takes no children.
    ObjectPtr<H5Element> child(new H5ElementImage(doc()));
    // The answer 0 means that nothing was added, and the count below confirms it.
    EXPECT_EQ(e->appendChild(child.get()), 0);
    EXPECT_EQ(e->getChildrenCount(), 0);
    EXPECT_EQ(e->getType(), 0x83u);
    EXPECT_STREQ(e->SCRIPT_typename(), "H5ElementImage");
}

TEST_F(ImageTest, PaintStretchesTheImageWithTheOpacityAsAlpha) {
    open(4111);
    ObjectPtr<CountingImage> e(new CountingImage(doc()));
    e->setAttr("style", "opacity:0.5");
    e->parseAttributes();
    e->setSrc(dataUrl(makePng(4, 2)).c_str());
    ASSERT_EQ(e->loads, 1);
    // The element is not in a laid out page, so its box is set by hand, ten times the picture's 4
    // x 2 size.
    e->setLayoutRectangle(position{0, 0, 40, 20});
    EXPECT_TRUE(e->paint(nullptr));
    ASSERT_EQ(idraw.drawn.size(), 1u);
    const DrawnImage& d = idraw.drawn[0];
    // The layer is the low 32 bits of the element's object id.
    EXPECT_EQ(d.layer, unsigned(e->getObjectID() & 0xFFFFFFFFu));
    EXPECT_EQ(d.image, e->getImagePtr()->getImage());
    // Half of 255 is 127.5, which is cut to 127 and not rounded up. Red stays at 255, so the
    // opacity reaches the alpha without darkening the colour.
    EXPECT_EQ(d.tint.a, 127);
    EXPECT_EQ(d.tint.r, 255);
    EXPECT_EQ(d.repeat, 3);
    // The source is the whole picture in its own pixels; the stretching comes from the larger box.
    EXPECT_EQ(d.src.width, 4.0f);
    EXPECT_EQ(d.src.height, 2.0f);
    // Nothing to paint without an image.
    ObjectPtr<CountingImage> empty(new CountingImage(doc()));
    EXPECT_FALSE(empty->paint(nullptr));
    EXPECT_EQ(idraw.drawn.size(), 1u);
}

TEST_F(ImageTest, UpdateReportsTheBoxesOwnChanges) {
    open(4112);
    ObjectPtr<CountingImage> e(new CountingImage(doc()));
    // Takes in the changes that a new element starts with, so that the flag set next is the one
    // reported.
    e->update(0.0f);
    e->setFlag(H5Element::kFlagNeedRepaint, true);
    // The first update reports the repaint and clears it, which is why the second has nothing to
    // report.
    EXPECT_TRUE(e->update(0.0f));
    EXPECT_FALSE(e->update(0.0f));
    // With a GIF the element stays in the next frame's update.
    e->setSrc(dataUrl(makeGif(2, 2, {{0, 10}, {1, 10}})).c_str());
    ASSERT_EQ(e->loads, 1);
    ASSERT_NE(e->getImagePtr()->getAnimator(), nullptr);
    e->update(0.0f);
    // The flag has to be set again after the update has run; without it the element would drop out
    // of the update and miss the animation's later frames.
    EXPECT_TRUE(e->hasFlag(H5Element::kFlagNeedUpdate));
}

// The page's own handlers, set by the script after the images, hear the markup's "load" and "error", a refusal by
// the image memory budget among them; the pictures' sizes are taken at once.
TEST_F(ImageTest, MarkupImageEventsReachTheHandlersOfThePagesScript) {
    open(4113);
    // The budget is shared by all windows, so the old value is kept and put back at the end;
    // otherwise later tests would run with this tiny one.
    const uint64_t old = H5Window::imageMemoryBudget();
    // At four bytes a pixel the limit is 1024 bytes: the small picture needs exactly that, the
    // large one 64 * 64 * 4 = 16384.
    H5Window::setImageMemoryBudget(16 * 16 * 4); // a 16 x 16 picture fits, a 64 x 64 one does not
    // The script comes after both images and sets its handlers in two ways, as a property and as a
    // listener. The list starts with the width, so a size that was not known at once would show as
    // its first entry.
    const std::string page = "<html><body><img id='s' src='" + dataUrl(makePng(16, 16)) + "'><img id='b' src='" +
                             dataUrl(makePng(64, 64)) +
                             "'><script>var heard = [document.getElementById('s').width];"
                             "document.getElementById('s').onload = function () { heard.push('s load'); };"
                             "document.getElementById('b').addEventListener('error', function () {"
                             " heard.push('b error'); });</script></body></html>";
    const std::vector<uint8_t> bytes = windowtest::compiledPage(page);
    window->loadPageFromData(bytes.data(), bytes.size(), stringT(("file://" + dir + "markup.tov").c_str()));
    // Ticks until the list holds all three entries in this order. It is an EXPECT so that a
    // failure still goes on to restore the budget below.
    EXPECT_TRUE(tickUntil([&] { return eval(*window, "String(heard)") == "16,s load,b error"; }))
        << eval(*window, "String(heard)");
    H5Window::setImageMemoryBudget(old);
}

TEST(ClipRegion, SetTransformsTheFourCorners) {
    ClipRegion region;
    // This matrix is a quarter turn that sends (x, y) to (-y, x): the corner (10, 0) goes to (0,
    // 10), and (10, 20) goes to (-20, 10).
    region.set(matrix{0, 1, -1, 0, 0, 0}, position{0, 0, 10, 20});
    EXPECT_EQ(region.cornerCount, 4);
    const point expected[4] = {{0, 0}, {0, 10}, {-20, 10}, {-20, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(region.corners[i].x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(region.corners[i].y, expected[i].y) << i;
    }
    // The bounds are the smallest upright box around the turned corners, x from -20 to 0 and y
    // from 0 to 10, so width and height have changed places.
    EXPECT_FLOAT_EQ(region.bounds.x, -20);
    EXPECT_FLOAT_EQ(region.bounds.y, 0);
    EXPECT_FLOAT_EQ(region.bounds.width, 20);
    EXPECT_FLOAT_EQ(region.bounds.height, 10);
    // The rectangle itself is kept as it was passed in, untransformed, next to the matrix.
    EXPECT_EQ(region.rect.height, 20.0f);
    EXPECT_EQ(region.transform.c, -1.0f);
    // A reset region.
    ClipRegion fresh;
    // A new region starts at the lowest float, with no corners and a scale of 1, so it can be told
    // from one that has been set.
    EXPECT_EQ(fresh.bounds.x, -3.4028235e38f);
    EXPECT_EQ(fresh.cornerCount, 0);
    EXPECT_EQ(fresh.transform.a, 1.0f);
}

} // namespace
