// The canvas element and its 2D context: the command list each call records, the replay into the frame buffer as a
// recording drawing interface receives it, the frame buffer's life and the context's lifetime.
#include "CanvasTestSupport.h"

#include "../../../support/LogCapture.h"

#include "common/private/Base64.h"
#include "core/html/media/H5ElementCanvas.h"
#include "core/html/media/H5ElementImage.h"
#include "core/html/media/RenderingContext.h"

#include <cmath>
#include <limits>

using namespace tovri;
using namespace imagetest;
using canvastest::CanvasDraw;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

struct CanvasTest : ImageWindowTest {
    CanvasDraw cdraw;
    ObjectPtr<H5ElementCanvas> canvas;
    RenderingContext* ctx = nullptr;

    void SetUp() override {
        ImageWindowTest::SetUp();
        NameString::init();
        std::string tmpl = ::testing::TempDir() + "tw-canvas-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl + "/";
        window = new H5Window(4901);
        window->initWindow(300, 300, &cdraw, &host);
        window->loadPageFromData("x", 1, stringT(("file://" + dir + "page.tov").c_str()));
        canvas = dynamic_cast<H5ElementCanvas*>(doc()->createElement("canvas").get());
        ASSERT_TRUE(canvas);
        ctx = canvas->getContext(stringT("2d")).get();
        ASSERT_NE(ctx, nullptr);
    }
    void TearDown() override {
        canvas = nullptr;
        ImageWindowTest::TearDown();
    }
    std::vector<float> list() const { return ctx->getCommandList(); }
    // Runs the pre-paint hooks as the window's paint does.
    void prepaint() { doc()->sigBeforePaint(); }
};

// Float lists equal, NaN equal to NaN.
void expectList(const std::vector<float>& got, const std::vector<float>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got[i])) << "float " << i;
        else
            EXPECT_EQ(got[i], want[i]) << "float " << i;
    }
}

TEST_F(CanvasTest, ANewContextHasTheInitialState) {
    EXPECT_EQ(canvas->getType(), 0x200003u);
    EXPECT_STREQ(ctx->getFillStyle().c_str(), "rgba(0.000000,0.000000,0.000000,1.000000)");
    EXPECT_STREQ(ctx->getStrokeStyle().c_str(), "rgba(0.000000,0.000000,0.000000,1.000000)");
    EXPECT_EQ(ctx->getLineWidth(), 1.0f);
    EXPECT_STREQ(ctx->getLineCap().c_str(), "butt");
    EXPECT_STREQ(ctx->getLineJoin().c_str(), "miter");
    EXPECT_EQ(ctx->getStateCount(), 1);
    ctx->setFillStyle(stringT("red"));
    EXPECT_STREQ(ctx->getFillStyle().c_str(), "rgba(255.000000,0.000000,0.000000,255.000000)");
    ctx->setStrokeStyle(stringT("#00800080"));
    EXPECT_STREQ(ctx->getStrokeStyle().c_str(), "rgba(0.000000,128.000000,0.000000,128.000000)");
    expectList(list(), {9, 255, 0, 0, 255, 10, 0, 128, 0, 128});
}

TEST_F(CanvasTest, GetContextGivesTheOneContextForExactly2d) {
    EXPECT_EQ(canvas->getContext(stringT("2d")).get(), ctx);
    EXPECT_EQ(canvas->getContext(stringT("2D")).get(), nullptr);
    EXPECT_EQ(canvas->getContext(stringT("")).get(), nullptr);
    EXPECT_EQ(canvas->getContext(stringT("webgl")).get(), nullptr);
    EXPECT_EQ(ctx->getCanvas().get(), canvas.get());
}

TEST_F(CanvasTest, SettersRecordTheirCommandsAndIgnoreWhatTheyDoNotKnow) {
    ctx->setLineWidth(-1.0f);
    EXPECT_TRUE(list().empty());
    EXPECT_EQ(ctx->getLineWidth(), 1.0f);
    ctx->setLineCap(stringT("ROUND"));
    EXPECT_STREQ(ctx->getLineCap().c_str(), "butt");
    ctx->setLineCap(stringT("square"));
    ctx->setLineJoin(stringT("bevel"));
    ctx->setLineJoin(stringT("Round"));
    ctx->setLineWidth(2.5f);
    EXPECT_STREQ(ctx->getLineCap().c_str(), "square");
    EXPECT_STREQ(ctx->getLineJoin().c_str(), "bevel");
    expectList(list(), {15, 0, 15, 2, 16, 3, 16, 3, 13, 2.5f});
}

TEST_F(CanvasTest, NaNDropsShapesCurvesAndTransformsButNotPointsOrText) {
    ctx->fillRect(0, 0, kNaN, 10);
    ctx->strokeRect(kNaN, 0, 1, 1);
    ctx->clearRect(0, kNaN, 1, 1);
    ctx->rect(0, 0, 1, kNaN);
    ctx->arc(0, 0, kNaN, 0, 1, 0);
    ctx->arcTo(0, 0, 1, 1, kNaN);
    ctx->bezierCurveTo(0, 0, 0, 0, 0, kNaN);
    ctx->quadraticCurveTo(kNaN, 0, 0, 0);
    ctx->scale(kNaN, 1);
    ctx->translate(1, kNaN);
    ctx->rotate(kNaN);
    EXPECT_TRUE(list().empty());
    ctx->moveTo(kNaN, 0);
    ctx->lineTo(1, kNaN);
    ctx->fillText(stringT("t"), kNaN, 2);
    expectList(list(), {1, kNaN, 0, 2, 1, kNaN, 14, kNaN, 2, 0, 1});
}

TEST_F(CanvasTest, ShapesCurvesAndTransformsRecordTheirArguments) {
    ctx->beginPath();
    ctx->moveTo(1, 2);
    ctx->arc(10, 20, 5, 0.5f, 3, 1);
    ctx->arcTo(1, 2, 3, 4, 5);
    ctx->bezierCurveTo(1, 2, 3, 4, 5, 6);
    ctx->quadraticCurveTo(7, 8, 9, 10);
    ctx->rect(1, 2, 3, 4);
    ctx->closePath();
    ctx->scale(2, 3);
    ctx->translate(4, 5);
    ctx->rotate(0.25f);
    ctx->fillRect(1, 2, 3, 4);
    ctx->strokeRect(5, 6, 7, 8);
    ctx->clearRect(9, 10, 11, 12);
    expectList(list(), {0, 1,  1,     2, 6,  10, 20, 5, 0.5f, 3,  1, 26, 1, 2, 3,  4,  5,  21, 1,  2,
                        3, 4,  5,     6, 22, 7,  8,  9, 10,   20, 1, 2,  3, 4, 12, 23, 2,  3,  24, 4,
                        5, 25, 0.25f, 5, 1,  2,  3,  4, 11,   5,  6, 7,  8, 8, 9,  10, 11, 12});
    EXPECT_EQ(ctx->getCmdCount(), int(list().size()));
}

TEST_F(CanvasTest, StrokeAndFillCarryThePendingStateOnce) {
    ctx->beginPath();
    ctx->stroke();
    expectList(list(), {0, 3});
    ctx->clearCommandList();
    ctx->forceUpdateState();
    ctx->beginPath();
    ctx->stroke();
    ctx->fill();
    expectList(list(), {0, 13, 1, 15, 0, 16, 4, 9, 0, 0, 0, 1, 10, 0, 0, 0, 1, 27, 1, 0, 0, 1, 0, 0, 3, 4});
}

// A dashed stroke records the dashes as lines of their own, stroked, then the path again: the host's path stays
// whole for a later fill. The pattern starts at the offset and again at each subpath.
TEST_F(CanvasTest, ADashedStrokeRecordsItsDashesThenThePathAgain) {
    struct Case {
        float offset;
        std::vector<float> dashes; // x from, x to of each dash on the line from 0 to 30
    };
    const Case kCases[] = {
        {0, {0, 10, 15, 25}},
        {12, {3, 13, 18, 28}},
        {-3, {3, 13, 18, 28}},
        {7, {0, 3, 8, 18, 23, 30}},
    };
    for (const Case& c : kCases) {
        ctx->clearCommandList();
        ctx->setLineDash({10, 5});
        ctx->setLineDashOffset(c.offset);
        ctx->beginPath();
        ctx->moveTo(0, 0);
        ctx->lineTo(30, 0);
        ctx->stroke();
        std::vector<float> want = {0, 1, 0, 0, 2, 30, 0, 0};
        for (size_t i = 0; i < c.dashes.size(); i += 2) {
            want.insert(want.end(), {1, c.dashes[i], 0, 2, c.dashes[i + 1], 0});
        }
        want.insert(want.end(), {3, 0, 1, 0, 0, 2, 30, 0});
        expectList(list(), want);
    }
    // All zeros and an empty pattern stroke solid; so does a pattern that would cut too many dashes.
    for (const std::vector<float>& solid : {std::vector<float>{0, 0}, std::vector<float>{}}) {
        ctx->clearCommandList();
        ctx->setLineDash(solid);
        ctx->beginPath();
        ctx->moveTo(0, 0);
        ctx->lineTo(30, 0);
        ctx->stroke();
        expectList(list(), {0, 1, 0, 0, 2, 30, 0, 3});
    }
    ctx->clearCommandList();
    ctx->setLineDash({0.001f, 0.001f});
    ctx->beginPath();
    ctx->moveTo(0, 0);
    ctx->lineTo(1000, 0);
    ctx->stroke();
    expectList(list(), {0, 1, 0, 0, 2, 1000, 0, 3});
    // strokeRect dashes its own rectangle and leaves the path as it was.
    ctx->clearCommandList();
    ctx->setLineDash({4, 4});
    ctx->setLineDashOffset(0);
    ctx->strokeRect(0, 0, 8, 4);
    expectList(list(), {0, 1, 0, 0, 2, 4, 0, 1, 8, 0, 2, 8, 4, 1, 4, 4, 2, 0, 4, 3, 0, 1, 0, 0, 2, 1000, 0});
}

// clip() records the box of the path in canvas pixels, within the clip in force, and the transform.
TEST_F(CanvasTest, ClipRecordsThePathsBoxInCanvasPixels) {
    ctx->translate(10, 5);
    ctx->beginPath();
    ctx->rect(0, 0, 20, 10);
    ctx->clip();
    ctx->beginPath();
    ctx->rect(15, 0, 100, 100);
    ctx->clip();
    ctx->beginPath();
    ctx->clip(); // an empty path clips everything away
    expectList(list(), {24,  10, 5,  0, 20, 0,  0, 20, 10, 28, 10, 5, 20, 10, 1,  0, 0, 1, 10, 5, 0, 20, 15, 0, 100,
                        100, 28, 25, 5, 5,  10, 1, 0,  0,  1,  10, 5, 0,  28, 25, 5, 0, 0, 1,  0, 0, 1,  10, 5});
}

// A list that begins with a state an earlier replay set up records the state again when a restore goes below it.
TEST_F(CanvasTest, ARestoreBelowTheListsOwnSavesRecordsTheWholeStateAgain) {
    ctx->save();
    ctx->beginPath();
    ctx->rect(0, 0, 10, 10);
    ctx->clip();
    ctx->save();
    ctx->clearCommandList(); // as a replay leaves it
    ctx->forceUpdateState();
    ctx->restore(); // still clipped
    ctx->restore(); // no clip
    ctx->restore(); // nothing to go back to: nothing more recorded
    const std::vector<float> state = {13, 1, 15, 0, 16, 4, 9, 0, 0, 0, 1, 10, 0, 0, 0, 1, 27, 1, 0, 0, 1, 0, 0};
    std::vector<float> want = {18};
    want.insert(want.end(), state.begin(), state.end());
    want.insert(want.end(), {28, 0, 0, 10, 10, 1, 0, 0, 1, 0, 0, 18});
    want.insert(want.end(), state.begin(), state.end());
    want.insert(want.end(), {28, 0, 0, -1, -1, 1, 0, 0, 1, 0, 0, 18});
    expectList(list(), want);
}

// The replay pushes a clip per clip command, pops a state's clips at its restore and all that are left at the end,
// and gives the transform back after each clip.
TEST_F(CanvasTest, ReplayPushesAndPopsTheClipsWithTheStates) {
    canvas->setLayoutRectangle(position{0, 0, 40, 40});
    prepaint(); // buffer made and cleared
    ctx->scale(2, 2);
    ctx->save();
    ctx->beginPath();
    ctx->rect(1, 1, 10, 10);
    ctx->clip();
    ctx->fillRect(0, 0, 5, 5);
    ctx->restore();
    ctx->beginPath();
    ctx->rect(0, 0, 4, 4);
    ctx->clip();
    cdraw.ops.clear();
    prepaint();
    EXPECT_EQ(cdraw.ops, (std::vector<std::string>{
                             "bindFrameBuffer:900", "beginFrame:40,40", "scale:2,2", "save", "beginPath",
                             "rect:1,1,10,10", "pushClip:2,2,20,20", "setTransform:2,0,0,2,0,0", "fillRect:0,0,5,5",
                             "popClip", "restore", "beginPath", "rect:0,0,4,4", "pushClip:0,0,8,8",
                             "setTransform:2,0,0,2,0,0", "popClip", "endFrame", "bindFrameBuffer:null"}));
    // The next list begins with the state: the clip comes back.
    ctx->fillRect(0, 0, 1, 1);
    cdraw.ops.clear();
    prepaint();
    const std::vector<std::string> ops = cdraw.from("setTransform");
    ASSERT_GE(ops.size(), 3u);
    EXPECT_EQ(ops[0], "setTransform:2,0,0,2,0,0");
    EXPECT_EQ(ops[1], "pushClip:0,0,8,8");
    EXPECT_EQ(ops[2], "setTransform:2,0,0,2,0,0");
    EXPECT_EQ(ops[3], "fillRect:0,0,1,1");
    EXPECT_EQ(cdraw.from("popClip").size(), 3u); // popClip, endFrame, bindFrameBuffer
}

// fillText moves y by the baseline, from the font's ascent and descent filling its size.
TEST_F(CanvasTest, TextBaselinesMoveTheTextFromY) {
    ctx->setFont(stringT("20px"));
    const FontItem* font = doc()->getFont(nullptr, 20, "normal", "normal", "");
    ASSERT_NE(font, nullptr);
    const float ascent = font->metrics.ascent > 0 ? float(font->metrics.ascent) : 16.0f;
    const float descent = font->metrics.descent < 0 ? -float(font->metrics.descent) : 4.0f;
    const float em = 20.0f * ascent / (ascent + descent);
    struct Case {
        const char* baseline;
        float shift;
    };
    const Case kCases[] = {
        {"alphabetic", 0.0f},       {"top", em},
        {"hanging", ascent * 0.8f}, {"middle", (em - (20 - em)) / 2},
        {"ideographic", -descent},  {"bottom", -(20 - em)},
        {"nonsense", -(20 - em)}, // an unknown name changes nothing
    };
    for (const Case& c : kCases) {
        ctx->clearCommandList();
        ctx->setTextBaseline(stringT(c.baseline));
        ctx->fillText(stringT("a"), 5, 50);
        ASSERT_EQ(list().size(), 5u) << c.baseline;
        EXPECT_FLOAT_EQ(list()[2], 50 + c.shift) << c.baseline;
    }
}

TEST_F(CanvasTest, SaveAndRestoreAlwaysRecordWhileTheStackStaysBetweenOneAnd32) {
    for (int i = 0; i < 33; ++i)
        ctx->save();
    EXPECT_EQ(ctx->getStateCount(), 32);
    EXPECT_EQ(list().size(), 33u);
    for (int i = 0; i < 40; ++i)
        ctx->restore();
    EXPECT_EQ(ctx->getStateCount(), 1);
    std::vector<float> want(33, 17.0f);
    want.insert(want.end(), 40, 18.0f);
    EXPECT_EQ(list(), want);
    // A saved state comes back.
    ctx->setLineWidth(4);
    ctx->save();
    ctx->setLineWidth(9);
    ctx->restore();
    EXPECT_EQ(ctx->getLineWidth(), 4.0f);
}

TEST_F(CanvasTest, FontTextsRecordSizeStyleAndLineHeight) {
    struct Case {
        const char* text;
        std::vector<float> want;
    };
    const Case kCases[] = {
        {"italic 20px/1.5 serif", {19, 20, 1, 1.5f}},
        {"bold 12pt arial", {19, 12, 0, 1}},
        {"normal 14px", {19, 14, 0, 1}},
        {"italic normal 8px/2px x", {19, 8, 0, 2}},
        {"serif", {19, 10, 0, 1}}, // no size: the canvas default
    };
    for (const Case& c : kCases) {
        ctx->clearCommandList();
        ctx->setFont(stringT(c.text));
        expectList(list(), c.want);
    }
}

TEST_F(CanvasTest, FillTextStoresTheTextsBackToBack) {
    ctx->fillText(stringT("ab"), 1, 2);
    ctx->fillText(stringT("cde"), 3, 4);
    expectList(list(), {14, 1, 2, 0, 2, 14, 3, 4, 2, 3});
    EXPECT_STREQ(ctx->getStr().c_str(), "abcde");
    ctx->clearCommandList();
    EXPECT_STREQ(ctx->getStr().c_str(), "");
    EXPECT_EQ(ctx->getTextLength(), 0);
}

TEST_F(CanvasTest, DrawImageFormsAndSources) {
    ObjectPtr<H5ElementImage> img = dynamic_cast<H5ElementImage*>(doc()->createElement("img").get());
    const imagefixtures::Bytes png = imagefixtures::makePng(64, 32);
    const stringT encoded = bxutil::base64Encode(reinterpret_cast<const char*>(png.data()), png.size());
    img->setSrc((std::string("data:image/png;base64,") + encoded.c_str()).c_str());
    ASSERT_TRUE(img->getImagePtr() && img->getImagePtr()->isValid());
    // The commands name the image by its index in the list's images (one image: index 0), not by its handle.
    const float id = 0;
    ctx->drawImage(img.get(), 10, 20, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN);
    ctx->drawImage(img.get(), 10, 20, -5, 8, kNaN, kNaN, kNaN, kNaN);
    ctx->drawImage(img.get(), 10, 20, 30, 40, kNaN, kNaN, kNaN, kNaN);
    ctx->drawImage(img.get(), 0, 0, 16, 16, 10, 20, 32, 32);
    ctx->drawImage(img.get(), 0, 0, 16, 16, 10, 20, kNaN, 32);
    expectList(list(), {7,  0,  0,  0,  0,  10, 20, 64, 32, 64, 32, id, 7,  0,  0,  0,  0,  10, 20, 64,
                        32, 64, 32, id, 7,  0,  0,  0,  0,  10, 20, 30, 40, 64, 32, id, 7,  0,  0,  16,
                        16, 10, 20, 32, 32, 64, 32, id, 7,  0,  0,  16, 16, 10, 20, 64, 32, 64, 32, id});
    EXPECT_EQ(ctx->getImageCount(), 1u);
    EXPECT_EQ(ctx->imageAt(0), img->getImagePtr()->getImage());
    EXPECT_EQ(ctx->imageAt(1), nullptr);
    EXPECT_EQ(ctx->imageAt(-1), nullptr);
    ctx->clearCommandList();
    EXPECT_EQ(ctx->getImageCount(), 0u);
    // Nothing for: no element, a canvas, an image without a picture, a source size that is not a number.
    ObjectPtr<H5ElementImage> empty = dynamic_cast<H5ElementImage*>(doc()->createElement("img").get());
    ctx->drawImage(nullptr, 0, 0, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN);
    ctx->drawImage(canvas.get(), 0, 0, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN);
    ctx->drawImage(empty.get(), 0, 0, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN);
    ctx->drawImage(img.get(), 0, 0, kNaN, 16, 10, 20, 32, 32);
    EXPECT_TRUE(list().empty());
}

TEST_F(CanvasTest, CommandsBeforeASizeWaitForTheSecondPaintWithABuffer) {
    ctx->setFillStyle(stringT("blue"));
    ctx->fillRect(1, 2, 3, 4);
    prepaint(); // no size yet: nothing, the commands stay
    EXPECT_TRUE(cdraw.ops.empty());
    EXPECT_EQ(list().size(), 10u);
    canvas->setLayoutRectangle(position{0, 0, 100, 50});
    prepaint(); // the buffer is made and only cleared
    EXPECT_EQ(cdraw.ops,
              (std::vector<std::string>{"createFrameBuffer:100,50,0", "bindFrameBuffer:900", "beginFrame:100,50",
                                        "clearRect:0,0,100,50", "endFrame", "bindFrameBuffer:null"}));
    EXPECT_EQ(list().size(), 10u);
    cdraw.ops.clear();
    prepaint();
    EXPECT_EQ(cdraw.ops,
              (std::vector<std::string>{"bindFrameBuffer:900", "beginFrame:100,50", "setFillStyle:0,0,255,255",
                                        "fillRect:1,2,3,4", "endFrame", "bindFrameBuffer:null"}));
    EXPECT_TRUE(list().empty());
    // Nothing recorded: nothing bound or begun.
    cdraw.ops.clear();
    prepaint();
    EXPECT_TRUE(cdraw.ops.empty());
    // A larger box keeps the first buffer; each frame begins with the current size.
    canvas->setLayoutRectangle(position{0, 0, 120, 60});
    ctx->clearRect(0, 0, 5, 5);
    prepaint();
    EXPECT_EQ(cdraw.ops.front(), "bindFrameBuffer:900");
    EXPECT_EQ(cdraw.ops[1], "beginFrame:120,60");
    EXPECT_EQ(cdraw.from("createFrameBuffer").size(), 0u);
}

TEST_F(CanvasTest, ReplayFollowsTheListAndSendsTheStateBeforeTheFirstStroke) {
    canvas->setLayoutRectangle(position{0, 0, 40, 40});
    prepaint(); // buffer made and cleared
    ctx->setLineWidth(3);
    ctx->beginPath();
    ctx->moveTo(1, 2);
    ctx->lineTo(3, 4);
    ctx->stroke();
    ctx->beginPath();
    ctx->stroke(); // right after beginPath: no stroke
    ctx->fillText(stringT("hi"), 5, 6);
    ctx->setFont(stringT("italic 20px"));
    ctx->save();
    ctx->restore();
    cdraw.ops.clear();
    prepaint();
    ASSERT_EQ(cdraw.ops.size(), 14u);
    // The font: the document's font of 20 pixels, italic, at line height 1.
    const FontItem* font = doc()->getFont(nullptr, 20, "normal", "italic", "");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(cdraw.ops[9], "setFont:" + std::to_string(*font->font) + ",20,1");
    cdraw.ops[9] = "setFont";
    EXPECT_EQ(cdraw.ops,
              (std::vector<std::string>{"bindFrameBuffer:900", "beginFrame:40,40", "setStrokeWidth:3", "beginPath",
                                        "moveTo:1,2", "lineTo:3,4", "stroke", "beginPath", "drawText:5,6:hi", "setFont",
                                        "save", "restore", "endFrame", "bindFrameBuffer:null"}));
    // After a replay the first stroke carries the whole state.
    ctx->beginPath();
    ctx->arc(1, 2, 3, 0, 1, 0);
    ctx->stroke();
    cdraw.ops.clear();
    prepaint();
    // The font set in the list before lasts into this one.
    EXPECT_EQ(cdraw.ops,
              (std::vector<std::string>{"bindFrameBuffer:900", "beginFrame:40,40", "beginPath", "arc:1,2,3,0,1,0",
                                        "setStrokeWidth:3", "setLineCap:0", "setLineJoin:4", "setFillStyle:0,0,0,1",
                                        "setStrokeStyle:0,0,0,1", "setTransform:1,0,0,1,0,0",
                                        "setFont:" + std::to_string(*font->font) + ",20,1", "stroke", "endFrame",
                                        "bindFrameBuffer:null"}));
}

TEST_F(CanvasTest, NoNaNReachesTheDrawingInterface) {
    canvas->setLayoutRectangle(position{0, 0, 40, 40});
    prepaint();
    ctx->beginPath();
    ctx->moveTo(kNaN, 0);
    ctx->lineTo(1, kNaN);
    ctx->lineTo(2, 3);
    ctx->setLineWidth(kNaN);
    ctx->fillText(stringT("x"), kNaN, 1);
    ctx->fillRect(0, 0, kNaN, 10);
    ctx->scale(std::numeric_limits<float>::infinity(), 1);
    ctx->stroke();
    cdraw.ops.clear();
    prepaint();
    EXPECT_FALSE(cdraw.anyNaN);
    EXPECT_EQ(cdraw.from("beginPath"),
              (std::vector<std::string>{"beginPath", "lineTo:2,3", "stroke", "endFrame", "bindFrameBuffer:null"}));
}

TEST_F(CanvasTest, PaintDrawsTheFrameBufferAsAnImageOfTheBox) {
    canvas->setAttr("style", "border-radius:50%");
    canvas->parseAttributes();
    canvas->update(0.0f);
    canvas->setLayoutRectangle(position{0, 0, 80, 40});
    H5Element::ElementPaintArg arg;
    arg.area = position{0, 0, 300, 300};
    canvas->paint(&arg);
    const std::vector<std::string> drawn = cdraw.from("drawImage");
    ASSERT_EQ(drawn.size(), 2u);
    // The buffer's id, the box, a zero source and size, the top-left x radius (50% of 80), under the matrix.
    EXPECT_EQ(drawn[0], "drawImage:900,0,0,80,40,0,0,0,0,0,0,40,1");
    EXPECT_EQ(drawn[1], "restore");
    EXPECT_TRUE(canvas->isFresh());
}

// The host's handles are opaque: its small-integer image handles and its frame buffer (a record that starts with
// its width) come back to its drawImage unchanged and are never read.
TEST_F(CanvasTest, DrawImageHandsTheHostItsOwnHandles) {
    canvas->setLayoutRectangle(position{0, 0, 80, 40});
    prepaint(); // the buffer is made and cleared
    std::vector<ObjectPtr<H5ElementImage>> imgs;
    for (int i = 0; i < 2; ++i) {
        imgs.push_back(dynamic_cast<H5ElementImage*>(doc()->createElement("img").get()));
        const imagefixtures::Bytes png = imagefixtures::makePng(8 * (i + 1), 4);
        const stringT encoded = bxutil::base64Encode(reinterpret_cast<const char*>(png.data()), png.size());
        imgs[i]->setSrc((std::string("data:image/png;base64,") + encoded.c_str()).c_str());
        ASSERT_TRUE(imgs[i]->getImagePtr() && imgs[i]->getImagePtr()->isValid());
    }
    // Small integers: reading behind them crashes.
    ASSERT_LE(reinterpret_cast<uintptr_t>(imgs[1]->getImagePtr()->getImage()), uintptr_t(8));
    ctx->drawImage(imgs[0].get(), 1, 2, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN);
    ctx->drawImage(imgs[1].get(), 3, 4, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN);
    ctx->drawImage(imgs[0].get(), 5, 6, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN);
    const long long first = (long long)reinterpret_cast<uintptr_t>(imgs[0]->getImagePtr()->getImage());
    const long long second = (long long)reinterpret_cast<uintptr_t>(imgs[1]->getImagePtr()->getImage());
    // The images are held until the replay: a page that drops them meanwhile leaves the handles alive.
    imgs.clear();
    cdraw.ops.clear();
    prepaint();
    const std::vector<std::string> drawn = cdraw.from("drawImage");
    ASSERT_GE(drawn.size(), 3u);
    EXPECT_EQ(drawn[0], "drawImage:" + std::to_string(first) + ",1,2,8,4,0,0,0,0,8,4,0,0");
    EXPECT_EQ(drawn[1], "drawImage:" + std::to_string(second) + ",3,4,16,4,0,0,0,0,16,4,0,0");
    EXPECT_EQ(drawn[2], "drawImage:" + std::to_string(first) + ",5,6,8,4,0,0,0,0,8,4,0,0");
    // The canvas's own paint: the frame buffer's handle, the one the host gave.
    cdraw.ops.clear();
    H5Element::ElementPaintArg arg;
    arg.area = position{0, 0, 300, 300};
    canvas->paint(&arg);
    // The image, then the restore of the opacity's fill style.
    ASSERT_EQ(cdraw.from("drawImage").size(), 2u);
    EXPECT_EQ(cdraw.from("drawImage")[0], "drawImage:900,0,0,80,40,0,0,0,0,0,0,0,1");
}

// fillRect hands the host the fill colour in force (through save and restore, and in a later frame whose script
// sets no colour); clearRect hands it transparent.
TEST_F(CanvasTest, FillRectCarriesTheFillColourAndClearRectTransparent) {
    canvas->setLayoutRectangle(position{0, 0, 40, 40});
    prepaint(); // made and cleared to transparent
    ctx->setFillStyle(stringT("red"));
    ctx->fillRect(0, 0, 1, 1);
    ctx->save();
    ctx->setFillStyle(stringT("#00ff0080"));
    ctx->fillRect(0, 0, 2, 2);
    ctx->restore();
    ctx->fillRect(0, 0, 3, 3);
    ctx->clearRect(0, 0, 4, 4);
    prepaint();
    cdraw.ops.clear();
    ctx->fillRect(0, 0, 5, 5); // the next frame: red is still the fill style
    prepaint();
    // The host's own fill style agrees: the later frame sends red again before the rectangle.
    ASSERT_FALSE(cdraw.from("setFillStyle").empty());
    EXPECT_EQ(cdraw.from("setFillStyle").front(), "setFillStyle:255,0,0,255");
    const uint32_t kWant[] = {0xFFFF0000u, 0x8000FF00u, 0xFFFF0000u, 0xFFFF0000u}; // 0xAARRGGBB
    ASSERT_EQ(cdraw.fillColours.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const color& c = cdraw.fillColours[i];
        EXPECT_EQ(uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b, kWant[i]) << i;
    }
    ASSERT_EQ(cdraw.clearColours.size(), 2u);
    for (const color& c : cdraw.clearColours)
        EXPECT_EQ(c.a, 0);
}

TEST_F(CanvasTest, ACanvasWithoutFrameBuffersSaysSoOnce) {
    cdraw.refuseFrameBuffers = true;
    logcapture::ScopedLogCapture lines;
    canvas->setLayoutRectangle(position{0, 0, 30, 20});
    ctx->fillRect(0, 0, 1, 1);
    H5Element::ElementPaintArg arg;
    arg.area = position{0, 0, 300, 300};
    for (int i = 0; i < 3; ++i) {
        prepaint();
        canvas->paint(&arg);
    }
    EXPECT_EQ(cdraw.from("createFrameBuffer").size(), 6u);
    EXPECT_EQ(lines.count("canvas: the drawing interface gave no frame buffer of 30 x 20"), 1u);
}

// The box's opacity goes as the alpha of the fill style the image is drawn with (the one taken from a parent:
// HeadlessAuthorPage.ACanvasDrawsWithItsOpacity).
TEST_F(CanvasTest, PaintDrawsTheFrameBufferWithTheBoxOpacity) {
    struct Case {
        const char* own;
        const char* parent;
        const char* fill;
    } const kCases[] = {
        {"", "", "setFillStyle:255,255,255,255"},
        {"opacity: 0.5", "", "setFillStyle:255,255,255,127.5"},
        {"opacity: 1", "opacity: 0.25", "setFillStyle:255,255,255,255"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.own) + " in " + c.parent);
        ObjectPtr<H5Element> parent = doc()->createElement("div");
        ObjectPtr<H5Element> box = doc()->createElement("canvas");
        parent->setAttr("style", c.parent);
        box->setAttr("style", c.own);
        parent->appendChild(box.get());
        parent->parseAttributes();
        parent->update(0.0f);
        auto* cv = static_cast<H5ElementCanvas*>(box.get());
        cv->setLayoutRectangle(position{0, 0, 20, 20});
        cdraw.ops.clear();
        H5Element::ElementPaintArg arg;
        arg.area = position{0, 0, 300, 300};
        cv->paint(&arg);
        const std::vector<std::string> drawn = cdraw.from("save");
        ASSERT_GE(drawn.size(), 4u);
        EXPECT_EQ(drawn[1], c.fill);
        EXPECT_EQ(drawn[2].compare(0, 10, "drawImage:"), 0) << drawn[2];
        EXPECT_EQ(drawn[3], "restore");
    }
}

TEST_F(CanvasTest, WithoutADrawingInterfaceOrASizeCommandsStayRecorded) {
    cdraw.refuseFrameBuffers = true;
    canvas->setLayoutRectangle(position{0, 0, 10, 10});
    ctx->fillRect(0, 0, 1, 1);
    prepaint();
    prepaint();
    EXPECT_EQ(canvas->getFrameBuffer(), nullptr);
    EXPECT_EQ(list().size(), 5u);
}

TEST_F(CanvasTest, AnOversizedCanvasGetsNoFrameBufferAndDrawsNothing) {
    struct Case {
        float width, height;
        bool made;
    };
    const Case kCases[] = {
        {16384, 16384, false},                      // 1 GiB of RGBA
        {16385, 1, false},                          // wider than the largest texture
        {1, 16385, false},     {8193, 8192, false}, // over the pixel budget
        {16384, 4097, false},  {16384, 16, true},   {8192, 10, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<float>{c.width, c.height}));
        logcapture::ScopedLogCapture lines;
        ObjectPtr<H5ElementCanvas> big = dynamic_cast<H5ElementCanvas*>(doc()->createElement("canvas").get());
        ASSERT_TRUE(big);
        RenderingContext* bigCtx = big->getContext(stringT("2d")).get();
        big->setLayoutRectangle(position{0, 0, c.width, c.height});
        cdraw.ops.clear();
        for (int frame = 0; frame < 3; ++frame) {
            bigCtx->fillRect(0, 0, 10, 10);
            prepaint();
            H5Element::ElementPaintArg arg;
            arg.area = position{0, 0, 300, 300};
            big->paint(&arg);
        }
        if (c.made) {
            EXPECT_NE(big->getFrameBuffer(), nullptr);
            EXPECT_EQ(cdraw.from("createFrameBuffer").size(), cdraw.ops.size());
            EXPECT_FALSE(big->isOversized());
            EXPECT_EQ(lines.count("refused"), 0u);
        } else {
            // Never asked for, nothing drawn, the commands dropped at each paint and the refusal logged once.
            EXPECT_EQ(big->getFrameBuffer(), nullptr);
            EXPECT_TRUE(cdraw.ops.empty()) << ::testing::PrintToString(cdraw.ops);
            EXPECT_TRUE(big->isOversized());
            EXPECT_TRUE(bigCtx->getCommandList().empty());
            EXPECT_EQ(lines.count("canvas: a frame buffer of " + std::to_string(int(c.width)) + " x " +
                                  std::to_string(int(c.height)) + " refused"),
                      1u);
        }
    }
    // A refused canvas brought within the bounds gets its buffer.
    ObjectPtr<H5ElementCanvas> big = dynamic_cast<H5ElementCanvas*>(doc()->createElement("canvas").get());
    big->setLayoutRectangle(position{0, 0, 20000, 20});
    prepaint();
    EXPECT_EQ(big->getFrameBuffer(), nullptr);
    big->setLayoutRectangle(position{0, 0, 200, 20});
    cdraw.ops.clear();
    prepaint();
    EXPECT_NE(big->getFrameBuffer(), nullptr);
    EXPECT_FALSE(big->isOversized());
    EXPECT_EQ(cdraw.from("createFrameBuffer").front(), "createFrameBuffer:200,20,0");
}

TEST_F(CanvasTest, MeasureTextUsesTheElementsFontNotTheContexts) {
    canvas->parseLayoutStyles(true);
    const float before = ctx->measureText(stringT("abc"))->getWidth();
    const FontItem* font = canvas->getFont();
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->font, nullptr);
    EXPECT_EQ(before, 3.0f * float(*font->font));
    ctx->setFont(stringT("40px"));
    EXPECT_EQ(ctx->measureText(stringT("abc"))->getWidth(), before);
    EXPECT_NE(ctx->measureText(stringT("abc")).get(), ctx->measureText(stringT("abc")).get());
}

TEST_F(CanvasTest, SizeComesFromTheStyleAndTheSetters) {
    EXPECT_EQ(canvas->getWidth(), 0);
    canvas->setWidth("120px");
    canvas->setHeight("33.9");
    canvas->setWidth(nullptr);
    // Before the first layout the set sizes answer (as the attributes would).
    EXPECT_EQ(canvas->getWidth(), 120);
    EXPECT_EQ(canvas->getHeight(), 33);
    canvas->update(0.0f);
    const size measured = canvas->onMeasure(0, H5CssLayout::measure_mode(0), 0, H5CssLayout::measure_mode(0));
    EXPECT_EQ(measured.width, 120.0f);
    EXPECT_FLOAT_EQ(measured.height, 33.9f);
    canvas->setLayoutRectangle(position{0, 0, 120.7f, 33.9f});
    EXPECT_EQ(canvas->getWidth(), 120);
    EXPECT_EQ(canvas->getHeight(), 33);
}

TEST_F(CanvasTest, CanvasAndContextHoldNoCycle) {
    WeakPtr<H5ElementCanvas> weakCanvas(canvas.get());
    WeakPtr<RenderingContext> weakContext(ctx);
    const size_t hooks = doc()->sigBeforePaint.size();
    canvas->setLayoutRectangle(position{0, 0, 10, 10});
    prepaint();
    ASSERT_NE(canvas->getFrameBuffer(), nullptr);
    canvas = nullptr;
    ctx = nullptr;
    EXPECT_FALSE(weakCanvas.lock());
    EXPECT_FALSE(weakContext.lock());
    EXPECT_EQ(doc()->sigBeforePaint.size(), hooks - 1);
    EXPECT_EQ(cdraw.ops.back(), "deleteFrameBuffer:900");
    // A context kept alone outlives its canvas and records into nothing.
    ObjectPtr<H5ElementCanvas> other = dynamic_cast<H5ElementCanvas*>(doc()->createElement("canvas").get());
    ObjectPtr<RenderingContext> kept = other->getContext(stringT("2d"));
    other = nullptr;
    EXPECT_EQ(kept->getCanvas().get(), nullptr);
    kept->fillRect(0, 0, 1, 1);
    EXPECT_EQ(kept->measureText(stringT("abc"))->getWidth(), 0.0f);
}

} // namespace
