// The window as the document's container: background tiling, image loads through the waiting list, inline images,
// anchors, slots, the defaults without a drawing interface, and objects ticked every frame.
#include "../support/H5WindowTestSupport.h"

#include "common/private/Base64.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/style/H5BackGround.h"
#include "core/html/style/H5CSSStyles.h"
#include "core/html/style/H5MediaQuery.h"
#include "core/html/style/ImageHandler.h"
#include "core/html/window/H5WindowParts.h"

#include <zlib.h>

#include <cstdio>
#include <string>

using namespace tovri;
using namespace windowtest;

namespace {

// A w x h RGBA PNG made at test time.
std::string makePng(uint32_t w, uint32_t h) {
    // Writes the most significant byte first by shifting 24, 16, 8 and 0 bits, which is the order
    // PNG uses for its integers. A width of 3 becomes 00 00 00 03.
    auto be32 = [](std::string& out, uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(char((v >> s) & 0xff));
    };
    // A PNG chunk is length, type, data and checksum. The length counts the data alone, but the
    // CRC covers type and data together, which is why the two are joined in body before the
    // checksum is taken.
    auto chunk = [&](std::string& out, const char* type, const std::string& data) {
        be32(out, uint32_t(data.size()));
        std::string body = std::string(type, 4) + data;
        out += body;
        be32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    };
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    be32(ihdr, w);
    be32(ihdr, h);
    // The count must be given because the bytes contain zeros: read as a plain C string this would
    // end after the second byte and leave the header three bytes short. 8 is the bit depth and 6
    // the RGBA colour type.
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    chunk(png, "IHDR", ihdr);
    std::string raw;
    for (uint32_t y = 0; y < h; ++y) {
        // A row starts with its filter byte, 0 for unfiltered, so it takes 1 + 4 * w bytes. A 3 x
        // 2 picture gives 2 * 13 = 26 bytes before compression.
        raw.push_back('\0');
        for (uint32_t x = 0; x < w; ++x)
            raw += std::string("\xff\x80\x00\xff", 4);
    }
    // compressBound gives the worst case, which sizes the buffer. compress then writes the true
    // length back into size, and the resize cuts the string to it; otherwise the IDAT length and
    // checksum would take in the unused tail.
    uLongf size = compressBound(uLong(raw.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    packed.resize(size);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    return png;
}

// An element that counts its load notifications.
class LoadCounter : public H5Element {
public:
    // The document defaults to null, so a test can hand an element to the window's load calls
    // without building a page around it.
    explicit LoadCounter(H5Document* doc = nullptr) : H5Element(doc, false) {}
    void onLoad() override { ++loads; }
    void onError() override { ++errors; }
    int loads = 0;
    int errors = 0;
};

using WindowContainerTest = WindowFixture;

// Paints one picture under three repeat settings and checks the rectangles that reach the drawing
// interface. The picture is 20 x 20 but shown as 10 x 10, so a source length is twice its
// destination length.
TEST_F(WindowContainerTest, BackgroundTilingExample) {
    ObjectPtr<H5Window> w(new H5Window(3301));
    w->initWindow(100, 100, &draw, &host);
    ObjectPtr<ImageHandler> image(new ImageHandler(WeakPtr<H5Window>(w.get()), "i.png"));
    // Static, so the address given to the handler stays valid for as long as the handler and the
    // window may hold it.
    static unsigned int handle = 1;
    image->setImage(&handle, 20.0f, 20.0f);
    struct Case {
        int repeat;
        int ox, oy;
        position dst, src;
    };
    // Destinations are in box pixels, sources in natural pixels. In the first case the tile begins
    // at x = 4, so the box's left edge lies 6 into the tile before it, 12 in the source, and 35
    // across becomes 70. It begins at y = -3 and does not repeat downwards, so 3 rows are cut off
    // (6 in the source) and 7 remain (14). The second case draws a single tile; the third fills
    // the 35 x 50 box both ways.
    const Case cases[] = {
        {1, 4, -3, {0, 0, 35, 7}, {12, 6, 70, 14}},
        {3, 0, 0, {0, 0, 10, 10}, {0, 0, 20, 20}},
        {0, 0, 0, {0, 0, 35, 50}, {0, 0, 70, 100}},
    };
    for (const Case& c : cases) {
        draw.backgrounds.clear();
        BackGroundPaint paint;
        paint.mImage = image;
        paint.mRepeat = c.repeat;
        paint.mColor = WebColor::kTransparent;
        paint.mBox = position{0, 0, 35, 50};
        paint.mImageSize = size{10, 10};
        paint.mNaturalSize = size{20, 20};
        paint.mImageX = c.ox;
        paint.mImageY = c.oy;
        w->drawBackground(0, matrix(), paint);
        // One call covers the whole area however many tiles it holds. This is an ASSERT because
        // entry 0 is read right after it.
        ASSERT_EQ(draw.backgrounds.size(), 1u) << c.repeat;
        const auto& [d, s] = draw.backgrounds[0];
        EXPECT_EQ((std::vector<float>{d.x, d.y, d.width, d.height}),
                  (std::vector<float>{c.dst.x, c.dst.y, c.dst.width, c.dst.height}))
            << c.repeat;
        EXPECT_EQ((std::vector<float>{s.x, s.y, s.width, s.height}),
                  (std::vector<float>{c.src.x, c.src.y, c.src.width, c.src.height}))
            << c.repeat;
    }
    // A tile below one pixel, a NaN size or no image draw no image.
    BackGroundPaint bad;
    bad.mImage = image;
    bad.mBox = position{0, 0, 35, 50};
    bad.mImageSize = size{0.5f, 10};
    bad.mNaturalSize = size{20, 20};
    // Cleared once ahead of both calls, so the single check at the end speaks for the half-pixel
    // width and for the NaN width.
    draw.backgrounds.clear();
    w->drawBackground(0, matrix(), bad);
    bad.mImageSize = size{std::nanf(""), 10};
    w->drawBackground(0, matrix(), bad);
    EXPECT_TRUE(draw.backgrounds.empty());
}

// The second request for a source already on its way joins the first: the pending count stays at
// 1, both calls return the same handler, and one image is made for two notified elements.
TEST_F(WindowContainerTest, TwoElementsOnOneSourceShareOneTransfer) {
    const std::string dir = ::testing::TempDir();
    const std::string path = dir + "i31-img.png";
    {
        const std::string png = makePng(3, 2);
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(png.data(), 1, png.size(), f);
        fclose(f);
    }
    ObjectPtr<H5Window> w(new H5Window(3302));
    w->initWindow(100, 100, &draw, &host);
    // The page's own text does not matter here. Its address does: the relative name in the
    // loadImage calls is resolved against it and so leads to the file written above.
    w->loadPageFromData("x", 1, stringT(("file://" + dir + "page.tov").c_str()));
    ObjectPtr<LoadCounter> a(new LoadCounter()), b(new LoadCounter());
    ObjectPtr<ImageHandler> ha, hb;
    // False means the picture is not there yet and the element will hear later. The same call
    // returns true further down, once the picture is cached.
    EXPECT_FALSE(w->loadImage("i31-img.png", true, a.get(), ha));
    EXPECT_EQ(w->getPendingLoads(), 1);
    EXPECT_FALSE(w->loadImage("i31-img.png", true, b.get(), hb));
    EXPECT_EQ(w->getPendingLoads(), 1);
    EXPECT_EQ(ha.get(), hb.get());
    // The counts are compared for equality, so an element notified twice in one tick would keep
    // the condition false and fail the test.
    ASSERT_TRUE(tickUntil(*w, [&]() { return a->loads == 1 && b->loads == 1; }));
    EXPECT_EQ(w->getPendingLoads(), 0);
    EXPECT_EQ(draw.imagesMade, 1);
    size natural;
    ha->getImageSize(natural);
    EXPECT_EQ(natural.width, 3.0f);
    EXPECT_EQ(natural.height, 2.0f);
    // Cached and valid: the element hears at the start of the next tick, not during the call.
    ObjectPtr<LoadCounter> c(new LoadCounter());
    ObjectPtr<ImageHandler> hc;
    EXPECT_TRUE(w->loadImage("i31-img.png", true, c.get(), hc));
    EXPECT_EQ(c->loads, 0);
    w->tick();
    EXPECT_EQ(c->loads, 1);
    std::remove(path.c_str());
}

// A data URL carries its own bytes, so the outcome is known before loadImage returns: the element
// has been told without a tick, and nothing is left pending.
TEST_F(WindowContainerTest, InlineImagesLoadDuringTheCall) {
    ObjectPtr<H5Window> w(new H5Window(3303));
    w->initWindow(100, 100, &draw, &host);
    w->loadBlank();
    const std::string png = makePng(2, 2);
    const stringT encoded = bxutil::base64Encode(png.data(), png.size());
    const std::string url = std::string("data:image/png;base64,") + encoded.c_str();
    ObjectPtr<LoadCounter> e(new LoadCounter());
    ObjectPtr<ImageHandler> h;
    EXPECT_TRUE(w->loadImage(url.c_str(), true, e.get(), h));
    EXPECT_EQ(e->loads, 1);
    // The handler reports a fixed text in place of the address, so the whole encoded picture does
    // not turn up wherever the URL is shown.
    EXPECT_EQ(h->getUrl(), stringT("[inline_base64_data]"));
    EXPECT_EQ(w->getPendingLoads(), 0);
    ObjectPtr<LoadCounter> bad(new LoadCounter());
    // Data that cannot be decoded still returns true, because the outcome is settled within the
    // call. The failure is told through onError, not through the return value.
    EXPECT_TRUE(w->loadImage("data:image/png;base64,!!!!", true, bad.get(), h));
    EXPECT_EQ(bad->errors, 1);
    // Without a drawing interface nothing loads.
    ObjectPtr<H5Window> bare(new H5Window(3304));
    EXPECT_FALSE(bare->loadImage(url.c_str(), true, e.get(), h));
}

// Decoded pictures have a budget per view: past it a picture is refused before it is decoded (logged, the element's
// error), and what a picture held comes back when it goes.
TEST_F(WindowContainerTest, DecodedImagesKeepToTheViewsBudget) {
    // The budget is a static setting shared by the windows of the process, so the old value is put
    // back at the end. The checks in between are EXPECTs, which do not leave the test early and
    // skip that step.
    const uint64_t old = H5Window::imageMemoryBudget();
    ObjectPtr<H5Window> w(new H5Window(3305));
    w->initWindow(100, 100, &draw, &host);
    w->loadBlank();
    auto inlinePng = [](const std::string& png) {
        return std::string("data:image/png;base64,") + bxutil::base64Encode(png.data(), png.size()).c_str();
    };
    // The default budget holds two 8192 x 8192 pictures of sixteen.
    EXPECT_EQ(old, uint64_t(512) << 20);
    // Each picture decodes to 8192 * 8192 * 4 = 268435456 bytes, so two come to exactly 536870912.
    // Reaching the budget is allowed; passing it, as the third would, is not.
    const std::string big = inlinePng(makePng(8192, 8192));
    std::vector<ObjectPtr<LoadCounter>> elements;
    std::vector<ObjectPtr<ImageHandler>> handlers;
    for (int i = 0; i < 16; ++i) {
        // Elements and handlers are kept in vectors so that the pictures stay alive through the
        // loop. A picture released early would give its bytes back and let a later one in.
        elements.emplace_back(new LoadCounter());
        handlers.emplace_back();
        w->loadImage(big.c_str(), true, elements.back().get(), handlers.back());
    }
    int loaded = 0, refused = 0;
    for (const auto& e : elements) {
        loaded += e->loads;
        refused += e->errors;
    }
    // The two counts add up to 16, so a refused picture is reported to its element as an error and
    // does not go unanswered.
    EXPECT_EQ(loaded, 2);
    EXPECT_EQ(refused, 14);
    EXPECT_EQ(w->getImageBytes(), uint64_t(2) * 8192 * 8192 * 4);
    EXPECT_TRUE(
        sink.contains("(8192 x 8192) refused: the view's decoded images would pass their budget of 536870912 bytes"));
    // The test's own references go first, since a picture still held through its handler counts
    // against the view.
    handlers.clear();
    elements.clear();
    w->gcAssetCache();
    EXPECT_EQ(w->getImageBytes(), 0u);

    // A smaller setting: three 64 x 64 pictures; one let go of makes room for the next.
    H5Window::setImageMemoryBudget(3 * 64 * 64 * 4);
    const std::string small = inlinePng(makePng(64, 64));
    std::vector<ObjectPtr<ImageHandler>> kept(4);
    for (auto& h : kept) {
        // The element is gone at the end of each round. The picture stays because kept holds its
        // handler, so it is the handler that ties up the memory.
        ObjectPtr<LoadCounter> e(new LoadCounter());
        w->loadImage(small.c_str(), true, e.get(), h);
    }
    EXPECT_TRUE(kept[0]->isValid() && kept[1]->isValid() && kept[2]->isValid());
    EXPECT_FALSE(kept[3]->isValid());
    // Releasing the handler frees its 16384 bytes at once: the next load fits without a call to
    // gcAssetCache.
    kept[0] = nullptr;
    ObjectPtr<LoadCounter> next(new LoadCounter());
    ObjectPtr<ImageHandler> h;
    w->loadImage(small.c_str(), true, next.get(), h);
    EXPECT_EQ(next->loads, 1);
    // 0 turns the budget off.
    H5Window::setImageMemoryBudget(0);
    ObjectPtr<LoadCounter> free(new LoadCounter());
    w->loadImage(small.c_str(), true, free.get(), h);
    EXPECT_EQ(free->loads, 1);
    H5Window::setImageMemoryBudget(old);
}

// Before initWindow the window answers with fixed values: font size 16, width 1 for three letters
// as for one character, an empty font name and a null slot. Afterwards, still without interfaces,
// it reports the size it was given.
TEST_F(WindowContainerTest, DefaultsWithoutADrawingInterface) {
    ObjectPtr<H5Window> w(new H5Window(3305));
    EXPECT_EQ(w->getDefaultFontSize(), 16);
    EXPECT_EQ(w->textWidth("abc", nullptr), 1.0f);
    EXPECT_EQ(w->charWidth('a', nullptr), 1.0f);
    EXPECT_STREQ(w->getDefaultFontName(), "");
    EXPECT_EQ(w->createSlot("s", nullptr).get(), nullptr);
    w->initWindow(320, 200, nullptr, nullptr);
    position rect;
    w->getClientRect(rect);
    EXPECT_EQ(rect.width, 320.0f);
    MediaFeatures features;
    // Set beforehand to show that getMediaFeatures leaves this field alone: the 5 is still there
    // at the end.
    features.monochrome = 5;
    w->getMediaFeatures(features);
    EXPECT_EQ(features.type, 2);
    EXPECT_EQ(features.deviceHeight, 200);
    EXPECT_EQ(features.color, 32);
    EXPECT_EQ(features.monochrome, 5);
}

// A click is only noted when it happens and carried out by the next tick. The relative link is
// resolved against the page address, so other.html under /dir/page becomes /dir/other.html before
// the host sees it.
TEST_F(WindowContainerTest, AnchorWithSystemTargetAsksTheHost) {
    ObjectPtr<H5Window> w(new H5Window(3306));
    w->initWindow(100, 100, &draw, &host);
    w->loadPageFromData("x", 1, "http://a.test/dir/page");
    ObjectPtr<LoadCounter> link(new LoadCounter());
    link->setAttr("target", "_system");
    w->onAnchorClick("other.html", link.get());
    EXPECT_TRUE(host.calls.empty());
    w->tick();
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0], "open:http://a.test/dir/other.html||system=yes");
    // Another target: the window itself goes there at the start of the next tick.
    ObjectPtr<LoadCounter> plain(new LoadCounter());
    w->onAnchorClick("about:blank", plain.get());
    // Taken after the click and before the tick, so the two new entries come from the tick itself.
    // The old count is also the index of the first of them.
    const size_t loads = host.loads.size();
    w->tick();
    EXPECT_EQ(host.loads.size(), loads + 2);
    EXPECT_EQ(host.loads[loads].first, "about:blank");
}

// The window finds an attachment by the address of the drawing interface's slot, here &draw.slot.
// A repeated confirmation is ignored, so the element hears of its load once.
TEST_F(WindowContainerTest, SlotConfirmedOnceAndDeletedWithItsLastHolder) {
    ObjectPtr<H5Window> w(new H5Window(3307));
    w->initWindow(100, 100, &draw, &host);
    ObjectPtr<LoadCounter> element(new LoadCounter());
    ObjectPtr<SlotAttachment> slot = w->createSlot("map", element.get());
    ASSERT_NE(slot.get(), nullptr);
    EXPECT_EQ(w->findSlot(&draw.slot).get(), slot.get());
    w->confirmSlot(&draw.slot, true);
    w->confirmSlot(&draw.slot, true);
    EXPECT_EQ(element->loads, 1);
    // The window's lookup does not keep the attachment alive. Dropping this last reference removes
    // the entry and has the drawing interface delete its slot.
    slot = nullptr;
    EXPECT_EQ(w->findSlot(&draw.slot).get(), nullptr);
    EXPECT_EQ(draw.calls, (std::vector<std::string>{"createSlot:map", "deleteSlot"}));
}

// A tickable that counts its calls and may remove itself or a neighbour.
class CountingTickable : public IWindowTickable {
public:
    // Passing the window's id to the base class is what attaches the object; the test below makes
    // no separate call to register it.
    explicit CountingTickable(int id) : IWindowTickable(id) {}
    void tick(float) override {
        ++ticks;
        if (onTick)
            onTick();
    }
    const char* name() override { return "counting"; }
    int ticks = 0;
    std::function<void()> onTick;
};

TEST_F(WindowContainerTest, TickablesTickUntilTheyGo) {
    ObjectPtr<H5Window> w(new H5Window(3308));
    // The window does not own its tickables, so the test deletes these itself. They are created
    // after the window, whose id they name.
    auto* a = new CountingTickable(3308);
    auto* b = new CountingTickable(3308);
    // No window has this id. The object can still be made and destroyed, but it is not counted
    // above and its ticks stay at 0.
    CountingTickable nobody(999999);
    EXPECT_EQ(w->tickableCount(), 2u);
    // a removes b during the tick: b is not called afterwards in it.
    bool removeB = true;
    a->onTick = [&]() {
        if (removeB) {
            // This takes an entry off the list while the window is walking it. Setting b to null
            // makes the delete at the end of the test harmless.
            delete b;
            b = nullptr;
            removeB = false;
        }
    };
    w->tick();
    EXPECT_EQ(a->ticks, 1);
    EXPECT_EQ(w->tickableCount(), 1u);
    // One that destroys itself inside its own tick.
    delete a;
    struct SelfDeleting : IWindowTickable {
        explicit SelfDeleting(int id) : IWindowTickable(id) {}
        // The object is gone when this returns, so the window must not touch it again in that
        // tick. Its destructor has already taken it off the list.
        void tick(float) override { delete this; }
        const char* name() override { return "self"; }
    };
    new SelfDeleting(3308);
    // b went during the first tick and a was deleted just above, so the one entry is the new
    // object.
    EXPECT_EQ(w->tickableCount(), 1u);
    w->tick();
    EXPECT_EQ(w->tickableCount(), 0u);
    EXPECT_EQ(nobody.ticks, 0);
    delete b;
}

TEST_F(WindowContainerTest, StyleImagesLoadThroughTheWindowAndPaint) {
    const std::string dir = ::testing::TempDir();
    const std::string path = dir + "i27-bg.png";
    {
        const std::string png = makePng(4, 2);
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(png.data(), 1, png.size(), f);
        fclose(f);
    }
    // The two makePng calls build separate strings with equal contents, so the size of one fits
    // the data of the other. Both live until the end of the full expression.
    const std::string inlinePng = bxutil::base64Encode(makePng(2, 2).data(), makePng(2, 2).size()).c_str();
    const std::vector<uint8_t> page = compiledPage(
        "<html><head><style>"
        "#bg { width: 40px; height: 20px; background-image: url(i27-bg.png); background-repeat: no-repeat; }"
        "#bi { width: 10px; height: 10px; border: 2px solid red; border-image-source: url(i27-bg.png); }"
        "#in { width: 10px; height: 10px; background-image: url(data:image/png;base64," +
        inlinePng +
        "); }"
        "#none { width: 10px; height: 10px; background-color: red; background-image: none; }"
        "</style></head><body><div id=\"bg\"></div><div id=\"bi\"></div><div id=\"in\"></div>"
        "<div id=\"none\"></div></body></html>");
    ObjectPtr<H5Window> w(new H5Window(3309));
    w->initWindow(100, 100, &draw, &host);
    w->loadPageFromData(page.data(), page.size(), stringT(("file://" + dir + "page.tov").c_str()));
    H5Document* doc = w->getDocument();
    ASSERT_NE(doc, nullptr);
    // The strong reference ends with the lambda, so the returned pointer is good only while the
    // document keeps the element.
    auto box = [&](const char* id) {
        ObjectPtr<H5Element> e = doc->getElementById(id).lock();
        return static_cast<H5ElementTag*>(e.get());
    };
    // The file arrives over several ticks. Each step is tested because the background or its image
    // may not be there yet on the early ones.
    ASSERT_TRUE(tickUntil(*w, [&]() {
        const BackGround* bg = box("bg")->getStyles().background;
        return bg && bg->mImage && bg->mImage->isValid();
    }));
    // Both styles of the one file share the window's handler; the inline image decoded in place.
    const BackGround* bg = box("bg")->getStyles().background;
    const H5CssBorders* borders = box("bi")->getStyles().borders;
    ASSERT_NE(borders, nullptr);
    EXPECT_EQ(borders->image().mImage.get(), bg->mImage.get());
    const BackGround* inl = box("in")->getStyles().background;
    ASSERT_TRUE(inl && inl->mImage);
    EXPECT_TRUE(inl->mImage->isValid());
    EXPECT_EQ(inl->mImage->getUrl(), stringT("[inline_base64_data]"));
    const BackGround* none = box("none")->getStyles().background;
    // The background record exists even with no image, as this box has a colour, so the image has
    // to be tested separately.
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(none->mImage);
    // The loaded background reaches the drawing interface at its natural size, top left, not repeated.
    draw.backgrounds.clear();
    w->tick();
    w->paint(1);
    ASSERT_EQ(draw.backgrounds.size(), 2u);
    const auto& [d, s] = draw.backgrounds[0];
    // The box is 40 x 20, yet the rectangle is 4 x 2: without repetition the picture is drawn once
    // at its own size and is not stretched.
    EXPECT_EQ((std::vector<float>{d.x, d.y, d.width, d.height}), (std::vector<float>{0, 0, 4, 2}));
    EXPECT_EQ((std::vector<float>{s.x, s.y, s.width, s.height}), (std::vector<float>{0, 0, 4, 2}));
    std::remove(path.c_str());
}

} // namespace

// A load begun by one page does not hold the next page's load event, whether it ends after the change or never.
TEST_F(WindowContainerTest, LoadsOfAClearedPageDoNotHoldTheNextPage) {
    const std::string dir = ::testing::TempDir();
    const std::string path = dir + "i31-old.png";
    {
        const std::string png = makePng(2, 2);
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(png.data(), 1, png.size(), f);
        fclose(f);
    }
    ObjectPtr<H5Window> w(new H5Window(3306));
    w->initWindow(100, 100, &draw, &host);
    int loaded = 0;
    // Counts over both pages. The first is replaced before any tick, so the total of 1 belongs to
    // the second.
    w->sigOnLoaded += [&loaded](H5Window*) { ++loaded; };
    const stringT base = stringT(("file://" + dir + "page.tov").c_str());
    w->loadPageFromData("x", 1, base);
    ObjectPtr<LoadCounter> a(new LoadCounter());
    ObjectPtr<ImageHandler> ha;
    EXPECT_FALSE(w->loadImage("i31-old.png", true, a.get(), ha));
    // This script file is not written by the test, while the picture above is. The old page thus
    // leaves behind one load that can succeed and one that cannot.
    w->loadScript("i31-missing.js", false, nullptr, nullptr);
    EXPECT_EQ(w->getPendingLoads(), 2);
    // The next page starts with nothing pending, and the first page's loads ending later change nothing.
    w->loadPageFromData("y", 1, base);
    EXPECT_EQ(w->getPendingLoads(), 0);
    ASSERT_TRUE(tickUntil(*w, [&]() { return loaded == 1; }));
    // Gives the old page's loads time to end. If one were taken off the new page's count, the
    // count would no longer be 0; if one set off the event again, loaded would pass 1.
    for (int i = 0; i < 20; ++i)
        w->tick();
    EXPECT_EQ(w->getPendingLoads(), 0);
    EXPECT_EQ(loaded, 1);
    // A load of the new page still counts and is released once.
    ObjectPtr<LoadCounter> b(new LoadCounter());
    ObjectPtr<ImageHandler> hb;
    // The result is not checked, because the picture may be cached by now or may still have to
    // load. Waiting for a count of 0 suits both cases.
    w->loadImage("i31-old.png", true, b.get(), hb);
    ASSERT_TRUE(tickUntil(*w, [&]() { return w->getPendingLoads() == 0; }));
    for (int i = 0; i < 5; ++i)
        w->tick();
    EXPECT_EQ(w->getPendingLoads(), 0);
    std::remove(path.c_str());
}
