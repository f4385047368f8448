// Clips of boxes with rounded corners and hidden overflow in a standards-mode page: the drawing interface's rounded
// clip where it has one, the rectangle where it has not.
#include "../support/ElementTestSupport.h"
#include "../support/PaintTestSupport.h"

using namespace tovri;

namespace {

struct RoundedClipDraw : painttest::RecordingDraw, IHostDrawRoundedClips {
    void pushRoundedClip(unsigned int layer, const matrix& m, const position& rect,
                         const BorderRadiuses& radii) override {
        painttest::Call k;
        k.kind = "roundedClip";
        k.layer = layer;
        k.m = m;
        k.rect = rect;
        k.radii = radii;
        calls.push_back(k);
    }
};

struct RoundedClip : elementtest::PageFixture {
    // Opens the page on the drawing interface and paints it once, the calls of that paint kept.
    void show(IHostDraw& drawing, painttest::RecordingDraw& record) {
        window = new H5Window(77);
        window->initWindow(320, 240, &drawing, &host);
        const std::vector<uint8_t> page = windowtest::compiledPage(
            "<!DOCTYPE html><html><head><style>body{margin:0} .r{position:absolute;overflow:hidden;width:60px;"
            "height:40px;border:4px solid black;background:blue;background-clip:padding-box}"
            " .r div{width:100px;height:100px;background:red}"
            "</style></head><body>"
            "<div id=a class=r style='left:10px;top:20px;border-radius:20px 30px 0px 10px'><div></div></div>"
            "<div id=b class=r style='left:100px;top:20px;border-radius:20px 100px 0px 10px'><div></div></div>"
            "<div id=c class=r style='left:200px;top:20px'><div></div></div></body></html>");
        window->loadPageFromData(page.data(), page.size(), stringT("http://page.test/clip.tov"));
        ASSERT_TRUE(window->getDocument());
        windowtest::settleWindow(*window);
        record.calls.clear();
        window->getDocument()->getBody()->setFlag(H5Element::kFlagNeedRepaint, true);
        window->tick();
        window->paint(1);
    }
    unsigned idOf(const char* name) {
        return unsigned(window->getDocument()->getElementById(name)->getObjectID());
    }
};

} // namespace

// The padding box (content-box sizing: 60 x 40 inside 4 px borders) and the outer radii less the borders, the same
// corners as a background clipped to the padding box; radii past the sides are scaled down first, as the
// background's are.
TEST_F(RoundedClip, ChildrenClipToThePaddingBoxCorners) {
    RoundedClipDraw drawing;
    show(drawing, drawing);
    ASSERT_EQ(1u, drawing.of("roundedClip", idOf("a")).size());
    EXPECT_TRUE(drawing.of("clip", idOf("a")).empty());
    const painttest::Call c = drawing.of("roundedClip", idOf("a"))[0];
    EXPECT_FLOAT_EQ(4.0f, c.rect.x);
    EXPECT_FLOAT_EQ(4.0f, c.rect.y);
    EXPECT_FLOAT_EQ(60.0f, c.rect.width);
    EXPECT_FLOAT_EQ(40.0f, c.rect.height);
    EXPECT_FLOAT_EQ(10.0f, c.m.tx);
    EXPECT_FLOAT_EQ(20.0f, c.m.ty);
    const float want[8] = {16, 16, 26, 26, 0, 0, 6, 6};
    const float got[8] = {c.radii.topLeft.x,     c.radii.topLeft.y,     c.radii.topRight.x,   c.radii.topRight.y,
                          c.radii.bottomRight.x, c.radii.bottomRight.y, c.radii.bottomLeft.x, c.radii.bottomLeft.y};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(want[i], got[i]) << i;
    for (const char* name : {"a", "b"}) {
        ASSERT_EQ(1u, drawing.of("roundedClip", idOf(name)).size()) << name;
        ASSERT_EQ(1u, drawing.of("bg", idOf(name)).size()) << name;
        const BorderRadiuses r = drawing.of("roundedClip", idOf(name))[0].radii;
        const BorderRadiuses b = drawing.of("bg", idOf(name))[0].radii;
        EXPECT_FLOAT_EQ(b.topLeft.x, r.topLeft.x) << name;
        EXPECT_FLOAT_EQ(b.topRight.x, r.topRight.x) << name;
        EXPECT_FLOAT_EQ(b.topRight.y, r.topRight.y) << name;
        EXPECT_FLOAT_EQ(b.bottomLeft.y, r.bottomLeft.y) << name;
    }
    EXPECT_LE(drawing.of("roundedClip", idOf("b"))[0].radii.topRight.y, 40.0f);
    // Square corners: the rectangle.
    EXPECT_EQ(1u, drawing.of("clip", idOf("c")).size());
    EXPECT_TRUE(drawing.of("roundedClip", idOf("c")).empty());
}

// A drawing interface without rounded clips gets the rectangle.
TEST_F(RoundedClip, AnInterfaceWithoutRoundedClipsGetsTheRectangle) {
    painttest::RecordingDraw drawing;
    show(drawing, drawing);
    ASSERT_EQ(1u, drawing.of("clip", idOf("a")).size());
    EXPECT_FLOAT_EQ(60.0f, drawing.of("clip", idOf("a"))[0].rect.width);
    EXPECT_FLOAT_EQ(4.0f, drawing.of("clip", idOf("a"))[0].rect.x);
}
