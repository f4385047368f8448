// The render managers, the Metal render on the CPU device, and the binary layout of the drawing interface.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

#include "../../support/HeapPeak.h"
#include "RenderTestUtil.h"
#include "platform/metal/mtvr.h"
#include "tvr/render/metal/TwMetalRender.h"

using namespace tovri;
using rendertest::RecordingRender;
using rendertest::rgba;

namespace {

// The virtual-table slot of a member function pointer (Itanium C++ ABI: 1 + byte offset).
template <class F> long slotOf(F f) {
    // The two words of a member function pointer: the function part, then the adjustment to this,
    // which is not used here. The bytes are copied out because C++ has no cast from such a pointer
    // to an integer.
    struct Rep {
        uintptr_t ptr;
        ptrdiff_t adj;
    } rep;
    // Stops the build where member pointers have another size, since the copy below takes sizeof
    // rep bytes from f.
    static_assert(sizeof(F) == sizeof(Rep));
    std::memcpy(&rep, &f, sizeof rep);
    // An odd first word marks a virtual function. With 8-byte pointers slot 3 is stored as 3 * 8 +
    // 1 = 25, and (25 - 1) / 8 gives 3 back. A non-virtual function has an even code address there
    // and yields -1, so an operation that stops being virtual fails its check too.
    return (rep.ptr & 1) ? long((rep.ptr - 1) / sizeof(void*)) : -1;
}

// Font state is static and outlives a test, so it is started before each one and taken down after
// it. The default name is put back separately because the tests run with a different one and may
// change it.
class RenderManagers : public ::testing::Test {
protected:
    void SetUp() override { rendertest::startFonts("managers"); }
    void TearDown() override {
        FontMgr::unInit();
        FontMgr::setDefaultFontName("PingFang SC");
    }
};

// A file that cannot be opened gives an empty string rather than an error, so callers must check
// for that. Binary mode keeps the bytes unchanged.
std::string readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// Callers compiled against the interface reach an operation by its table index, so inserting,
// removing or moving one breaks them. A new operation ahead of registerFont would push it from 11
// to 12 and shift the checks after it. Gaps between checked slots are covered by count only: two
// unlisted neighbours of the same run could trade places unnoticed.
TEST(DrawingInterface, OperationsKeepTheirSlotOrder) {
    using D = IHostDraw;
    EXPECT_EQ(slotOf(&D::queryCapability), 0);
    EXPECT_EQ(slotOf(&D::onEndPaint), 3);
    EXPECT_EQ(slotOf(&D::createSlot), 4);
    EXPECT_EQ(slotOf(&D::popRenderLayer), 10);
    EXPECT_EQ(slotOf(&D::registerFont), 11);
    EXPECT_EQ(slotOf(&D::createFont), 12);
    EXPECT_EQ(slotOf(&D::ptToPix), 18);
    EXPECT_EQ(slotOf(&D::createImage), 20);
    EXPECT_EQ(slotOf(&D::delImage), 25);
    // pushClip is overloaded, so the cast selects the form that is meant. Swapping the two
    // declarations would leave the slots around them at 25 and 28, and only this pair of checks
    // would notice.
    EXPECT_EQ(slotOf(static_cast<void (D::*)(unsigned int, const ClipRegion&)>(&D::pushClip)), 26);
    EXPECT_EQ(slotOf(static_cast<void (D::*)(unsigned int, const matrix&, const position&)>(&D::pushClip)), 27);
    EXPECT_EQ(slotOf(&D::popClip), 28);
    EXPECT_EQ(slotOf(&D::getCurrentRenderLayer), 32);
    EXPECT_EQ(slotOf(&D::fillBackgroundRect), 33);
    EXPECT_EQ(slotOf(&D::drawBorderRect), 36);
    EXPECT_EQ(slotOf(&D::drawContentText), 38);
    EXPECT_EQ(slotOf(&D::drawContentLine), 39);
    EXPECT_EQ(slotOf(&D::createVG), 40);
    EXPECT_EQ(slotOf(&D::drawImage), 49);
    EXPECT_EQ(slotOf(&D::createFrameBuffer), 50);
    EXPECT_EQ(slotOf(&D::beginFrame), 53);
    EXPECT_EQ(slotOf(&D::setFillStyle), 57);
    EXPECT_EQ(slotOf(&D::setFont), 62);
    EXPECT_EQ(slotOf(&D::setTransform), 69);
    EXPECT_EQ(slotOf(&D::clearRect), 72);
    EXPECT_EQ(slotOf(&D::arcTo), 74);
    // The destructor takes slots 75 and 76; the render proxy's operations follow.
    EXPECT_EQ(slotOf(&TwRenderProxy::resetSize), 77);
    EXPECT_EQ(slotOf(&TwRenderProxy::updatedRender), 81);
    // The operations TVRRenderBase adds start right after the proxy's, so a new virtual operation
    // in TwRenderProxy moves them as well.
    EXPECT_EQ(slotOf(&TVRRenderBase::createFrameBufferInternal), 82);
    // Shadows come through an interface of their own.
    EXPECT_EQ(slotOf(&IHostDrawShadows::drawBoxShadow), 0);
    // And gradients through another.
    EXPECT_EQ(slotOf(&IHostDrawGradients::drawGradient), 0);
    // And rounded clips through a third.
    EXPECT_EQ(slotOf(&IHostDrawRoundedClips::pushRoundedClip), 0);
    // An interface of its own starts again at slot 0 and leaves the numbers of the main table as
    // they are.
    EXPECT_EQ(slotOf(&IHostDrawConicGradients::drawConicGradient), 0);
    EXPECT_EQ(slotOf(&TwRenderContainerProxy::renderName), 2);
    EXPECT_EQ(slotOf(&TwRenderContainerProxy::renderSupport), 15);
    // A changed size breaks compiled callers just as a moved slot does. ClipRegion comes to 320
    // bytes in all.
    EXPECT_EQ(sizeof(Capability), 2u);
    EXPECT_EQ(sizeof(FontMetrics), 6u);
    EXPECT_EQ(sizeof(color), 4u);
    EXPECT_EQ(sizeof(matrix), 28u);
    EXPECT_EQ(sizeof(ClipRegion), 16u + 256u + 4u + 28u + 16u);
}

TEST(DrawingInterface, DefaultSlotAndClipOperationsForwardThroughTheTable) {
    struct Host : IHostDraw {
        int slots = 0;
        ClipRegion last;
        void drawSlot(unsigned int, unsigned int*, const matrix&, const position&) override { ++slots; }
        // Overriding one overload hides the other by name inside Host; the using-declaration below
        // makes the matrix form visible again.
        void pushClip(unsigned int, const ClipRegion& region) override { last = region; }
        using IHostDraw::pushClip;
    } host;
    // Calls go through the base reference, so the base's own pushSlot and matrix pushClip run and
    // must reach Host's overrides through the table.
    IHostDraw& draw = host;
    draw.pushSlot(0, nullptr, matrix(), position());
    EXPECT_EQ(host.slots, 1);
    matrix m;
    m.tx = 4;
    draw.pushClip(0, m, position{1, 2, 3, 4});
    ClipRegion expected;
    expected.set(m, position{1, 2, 3, 4});
    // Comparing raw bytes covers the whole region, including elements this clip does not use, so a
    // ClipRegion must start with the same contents every time.
    EXPECT_EQ(std::memcmp(&host.last, &expected, sizeof expected), 0);
    Capability cap;
    // A nonzero start value shows that the base operation really writes 0 instead of leaving the
    // field alone.
    cap.allowSkipPaint = 9;
    draw.queryCapability(&cap);
    EXPECT_EQ(cap.allowSkipPaint, 0);
}

TEST(DrawingInterface, CapabilityComesFromTheDeviceParametersOr0x0101) {
    RecordingRender none;
    // A null pointer must be tolerated; there is no result to check, the call just has to return.
    none.queryCapability(nullptr);
    Capability cap;
    none.queryCapability(&cap);
    EXPECT_EQ(cap.allowSkipPaint, 1);
    EXPECT_EQ(cap.reserved, 1);
    TwViewDeviceParam param;
    // The low byte goes to allowSkipPaint and the high byte to reserved, so 0x0200 reads as 0 and
    // 2, while the default 0x0101 reads as 1 and 1.
    param.capability = 0x0200;
    RecordingRender given(&param);
    given.queryCapability(&cap);
    EXPECT_EQ(cap.allowSkipPaint, 0);
    EXPECT_EQ(cap.reserved, 2);
    EXPECT_EQ(none.getContextPtr(), nullptr);
    EXPECT_EQ(none.getCurrentRenderLayer(), 0u);
    EXPECT_EQ(none.createVG(5, 5), nullptr);
}

TEST_F(RenderManagers, SupportScoresNamesAndVersions) {
    TwMetalRenderMgr metal;
    TVRRenderMgrBase base;
    // Pairs of render type and expected score. The metal manager scores 80 whenever bit 0x40 is
    // set, whatever else is: 0x41 has it, and so does -1 with all bits set. The base manager
    // scores 0 throughout.
    const std::pair<int, int> kCases[] = {{0x40, 80}, {0x41, 80}, {0x1, 0}, {0, 0}, {-1, 80}};
    for (const auto& k : kCases) {
        EXPECT_EQ(metal.renderSupport(k.first), k.second) << k.first;
        EXPECT_EQ(base.renderSupport(k.first), 0);
    }
    EXPECT_STREQ(metal.renderName(), "TVRMetalRender");
    EXPECT_STREQ(metal.renderVersion(), "1.0");
    EXPECT_STREQ(base.renderName(), "TvrRender");
    EXPECT_STREQ(base.renderVersion(), "1.0");
    TwViewDeviceParam param;
    param.renderType = 0x40;
    // Even with the metal bit set the base manager makes nothing; creating a render is left to the
    // derived manager.
    EXPECT_EQ(base.createRender(1, &param, 10, 10), nullptr);
    EXPECT_EQ(metal.onBeginFrame(), 0);
    EXPECT_EQ(metal.onEndFrame(), 0);
}

TEST_F(RenderManagers, InitAndUnInitLogAndSucceed) {
    rendertest::SinkScope logs;
    TwMetalRenderMgr metal;
    EXPECT_EQ(metal.onInit(), 0);
    EXPECT_EQ(metal.onUnInit(), 0);
    EXPECT_EQ(logs.sink.count("TVRRenderMgrBase::Init"), 1u);
    EXPECT_EQ(logs.sink.count("TVRRenderMgrBase::UnInit"), 1u);
}

TEST_F(RenderManagers, CreateRenderOnlyForTheMetalBit) {
    TwMetalRenderMgr metal;
    TwViewDeviceParam param;
    param.renderType = 0x01;
    EXPECT_EQ(metal.createRender(1, &param, 10, 10), nullptr);
    // Null parameters are refused like a wrong type, and neither refusal may leave an entry in the
    // manager's count.
    EXPECT_EQ(metal.createRender(1, nullptr, 10, 10), nullptr);
    EXPECT_EQ(metal.renderCount(), 0u);
    // The extra bit 0x01 does not stop creation, since only 0x40 matters.
    param.renderType = 0x41;
    param.capability = 0x0001;
    TwRenderProxy* render = metal.createRender(3, &param, 64, 32);
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(metal.renderCount(), 1u);
    EXPECT_TRUE(metal.checkRenderValid(render));
    auto* base = static_cast<TVRRenderBase*>(render);
    EXPECT_NE(base->context(), nullptr);
    EXPECT_EQ(base->renderId(), 3);
    EXPECT_EQ(base->owner(), &metal);
    EXPECT_EQ(base->width(), 64);
    EXPECT_EQ(base->height(), 32);
    Capability cap;
    render->queryCapability(&cap);
    EXPECT_EQ(cap.allowSkipPaint, 1);
    EXPECT_EQ(cap.reserved, 0);
    // Renders are handed back before the manager goes out of scope; its destructor reports an
    // error for those still registered.
    EXPECT_EQ(metal.destroyRender(render), 0);
}

TEST_F(RenderManagers, DestroyingTwiceFailsTheSecondTime) {
    rendertest::SinkScope logs;
    TwMetalRenderMgr metal;
    TwViewDeviceParam param;
    param.renderType = 0x40;
    TwRenderProxy* first = metal.createRender(1, &param, 10, 10);
    // Both renders exist before the first is destroyed, so their addresses differ. Made
    // afterwards, the second could reuse the first's address and make checkRenderValid(first)
    // true.
    TwRenderProxy* second = metal.createRender(2, &param, 10, 10);
    EXPECT_EQ(metal.destroyRender(first), 0);
    EXPECT_FALSE(metal.checkRenderValid(first));
    EXPECT_TRUE(metal.checkRenderValid(second));
    // From here on the pointer serves only as a value to look up and to print, so an unknown
    // render must be rejected without being dereferenced.
    EXPECT_EQ(metal.destroyRender(first), -1);
    char expected[120];
    snprintf(expected, sizeof expected, "TVRRenderMgrBase::destroyRender error not found:%p", (void*)first);
    EXPECT_EQ(logs.sink.count(expected), 1u);
    EXPECT_EQ(metal.destroyRender(second), 0);
    EXPECT_EQ(metal.renderCount(), 0u);
}

TEST_F(RenderManagers, RendersLeftAtDestructionAreReportedNotDeleted) {
    rendertest::SinkScope logs;
    TwViewDeviceParam param;
    param.renderType = 0x40;
    // Declared outside the block so that it survives the manager, whose destructor runs at the
    // closing brace and writes the message counted below.
    TwRenderProxy* left = nullptr;
    {
        TwMetalRenderMgr metal;
        left = metal.createRender(1, &param, 10, 10);
        ASSERT_NE(left, nullptr);
    }
    EXPECT_EQ(logs.sink.count("~TVRRenderMgrBase error render size expect 0 but got :1"), 1u);
    delete left; // still alive: the manager did not delete it
}

TEST_F(RenderManagers, FontSettingsGoToTheFontManager) {
    TwMetalRenderMgr metal;
    EXPECT_STREQ(metal.getFontDefaultName(), "Liberation Sans");
    // Null is accepted and stored as an empty name. A real name is set again before the font
    // loading below.
    EXPECT_EQ(metal.setFontDefaultName(nullptr), 0);
    EXPECT_STREQ(metal.getFontDefaultName(), "");
    EXPECT_EQ(metal.setFontDefaultName("Liberation Sans"), 0);

    const std::string bytes = readFile("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    // Without this stop, a missing font file would make the later calls fail for their zero size
    // and not for the argument under test.
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(metal.addFontByBuffer("Buffered", bytes.data(), 0), -1);
    EXPECT_EQ(metal.addFontByBuffer(nullptr, bytes.data(), bytes.size()), -1);
    EXPECT_EQ(metal.addFontByBuffer("Buffered", nullptr, bytes.size()), -1);
    // Registered keys start with the family name and a dash. Searching from position 0 only makes
    // rfind a prefix test, and the dash keeps a longer family name with the same beginning from
    // matching.
    auto hasFamily = [](const char* family) {
        for (const stringT& key : fontmgr::registeredKeys())
            if (std::string(key.c_str()).rfind(std::string(family) + "-", 0) == 0)
                return true;
        return false;
    };
    // Checked before the successful call, which shows that the three refused ones registered
    // nothing and that the later match comes from the valid buffer.
    EXPECT_FALSE(hasFamily("Buffered"));
    EXPECT_EQ(metal.addFontByBuffer("Buffered", bytes.data(), bytes.size()), 0);
    EXPECT_TRUE(hasFamily("Buffered"));
    // Bytes that hold no face are accepted and register nothing.
    EXPECT_EQ(metal.addFontByBuffer("Junk", "not a font", 10), 0);
    EXPECT_FALSE(hasFamily("Junk"));
    EXPECT_EQ(metal.addFontByPath("ByPath", "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", false), 0);
    EXPECT_TRUE(hasFamily("ByPath"));
    // Unlike the buffer form, which answers -1, the path form returns 0 for null arguments.
    EXPECT_EQ(metal.addFontByPath(nullptr, nullptr, true), 0);
}

TEST_F(RenderManagers, MetalFramesFillTheHostPixelsAndAClearedRenderWritesNoMore) {
    // Filled with 0x77 so that a zero found later must have been written by the frame's clear.
    std::vector<unsigned char> pixels(40 * 20 * 4, 0x77);
    // The layer points at the test's own pixels, 160 bytes per row, so the vector must outlive the
    // render and must not be resized.
    MTVRlayer layer{pixels.data(), 40, 20, 40 * 4};
    TwViewDeviceParam param;
    param.renderType = 0x40;
    param.layer = &layer;
    TwMetalRenderMgr metal;
    TwRenderProxy* render = metal.createRender(1, &param, 40, 20);
    ASSERT_NE(render, nullptr);
    render->onPrePaint();
    render->fillBackgroundRect(0, matrix(), {0, 0, 10, 20}, rgba(0, 0, 255, 255), BorderRadiuses());
    render->onEndPaint(0);
    render->renderFrame();
    // Four bytes per pixel, row by row: (5, 5) starts at (5 * 40 + 5) * 4 = 820. It lies inside
    // the 10-wide blue rectangle, and (20, 5) lies outside it.
    auto at = [&](int x, int y) { return &pixels[(size_t(y) * 40 + x) * 4]; };
    EXPECT_EQ(at(5, 5)[2], 255);
    EXPECT_EQ(at(5, 5)[3], 255);
    EXPECT_EQ(at(20, 5)[3], 0); // cleared to transparent black
    EXPECT_EQ(at(20, 5)[0], 0);
    // Clearing a render stops its screen for good: the host's pixels keep the last frame, and no later frame
    // writes them.
    render->clearRender();
    EXPECT_EQ(at(5, 5)[3], 255);
    render->resetSize(20, 10);
    render->onPrePaint();
    // Green over the whole surface: if this frame reached the host, byte 1 at (5, 5) would turn
    // 255 and byte 2 would drop to 0.
    render->fillBackgroundRect(0, matrix(), {0, 0, 100, 100}, rgba(0, 255, 0, 255), BorderRadiuses());
    render->onEndPaint(0);
    render->renderFrame();
    EXPECT_EQ(at(5, 5)[1], 0);
    EXPECT_EQ(at(5, 5)[2], 255);
    EXPECT_EQ(metal.destroyRender(render), 0);
}

TEST_F(RenderManagers, OversizedFrameBuffersAreRefusedWithoutTheirMemory) {
    // In device pixels: no side above the largest texture (16384), no more pixels than 8192 × 8192.
    struct Case {
        float scale;
        int width, height;
        bool made;
    };
    // Sizes are multiplied by the scale before the limits apply. 16385 × 1 fails on its side
    // alone; 8193 × 8192 has allowed sides but 8192 pixels too many; 4000 at scale 3 gives 12000 ×
    // 12000, which is 144 million pixels against about 67 million. The accepted cases both come to
    // 16384 × 16, exactly at the side limit.
    const Case kCases[] = {
        {1.0f, 16384, 16384, false}, // 1 GiB of RGBA
        {2.0f, 8192, 8192, false},   // the same in device pixels
        {1.0f, 16385, 1, false},     {1.0f, 8193, 8192, false}, {3.0f, 4000, 4000, false},
        {1.0f, 16384, 16, true},     {4.0f, 4096, 4, true},
    };
    TwViewDeviceParam param;
    param.renderType = 0x40;
    TwMetalRenderMgr metal;
    TwRenderProxy* render = metal.createRender(1, &param, 40, 20);
    ASSERT_NE(render, nullptr);
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<float>{c.scale, float(c.width), float(c.height)}));
        render->resetScale(c.scale);
        IHFFrameBuffer* fb = nullptr;
        // Measures the heap peak during creation alone, to show that the size check comes before
        // the pixels are allocated.
        const int64_t peak = heappeak::measure([&] { fb = render->createFrameBuffer(c.width, c.height, 0); });
        EXPECT_EQ(fb != nullptr, c.made);
        // Where the heap cannot be measured, only the null result is checked. The bound of 1 MiB
        // tells most for the large cases; 16385 × 1 would need only about 64 KiB anyway.
        if (heappeak::available() && !c.made) {
            EXPECT_LT(peak, int64_t(1) << 20);
        }
        if (fb)
            render->deleteFrameBuffer(fb);
    }
    EXPECT_EQ(metal.destroyRender(render), 0);
}

TEST_F(RenderManagers, FrameBuffersAreSizedInDevicePixelsAndDrawBackAsImages) {
    TwViewDeviceParam param;
    param.renderType = 0x40;
    param.scale = 2.0f;
    TwMetalRenderMgr metal;
    TwRenderProxy* render = metal.createRender(1, &param, 40, 20);
    auto* base = static_cast<TVRRenderBase*>(render);
    IHFFrameBuffer* fb = render->createFrameBuffer(8, 4, 0);
    ASSERT_NE(fb, nullptr);
    // The handle returned by createFrameBuffer is really a pointer to the Metal frame buffer,
    // whose image id works with the render's context.
    const int image = reinterpret_cast<MTVRframebuffer*>(fb)->image;
    int w = 0, h = 0;
    tvrImageSize(base->context(), image, &w, &h);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    // Bind first, then open the frame, so that the drawing goes to the buffer; binding null after
    // endFrame releases the target again.
    render->bindFrameBuffer(fb);
    render->beginFrame(8, 4);
    render->fillBackgroundRect(0, matrix(), {0, 0, 8, 4}, rgba(255, 0, 0, 255), BorderRadiuses());
    render->endFrame();
    render->bindFrameBuffer(nullptr);
    // Read back in device pixels: 16 × 8 × 4 = 512 bytes, four times what the logical 8 × 4 would
    // take.
    std::vector<unsigned char> texels(16 * 8 * 4);
    ASSERT_EQ(mtvrReadImage(base->context(), image, texels.data()), 1);
    EXPECT_EQ(texels[0], 255);
    EXPECT_EQ(texels[3], 255);
    // Drawn back by its handle, as a canvas's paint passes it: the red reaches a second buffer; a handle that is
    // no frame buffer or image of the render draws nothing.
    IHFFrameBuffer* other = render->createFrameBuffer(8, 4, 0);
    ASSERT_NE(other, nullptr);
    render->bindFrameBuffer(other);
    render->beginFrame(8, 4);
    render->drawImage((unsigned long long)reinterpret_cast<uintptr_t>(fb), {0, 0, 4, 4}, matrix(), position(), size(),
                      BorderRadiuses(), true);
    // The bare image id is a small number, not an address, so drawImage has to recognise its
    // handles before following them.
    render->drawImage((unsigned long long)image, {4, 0, 4, 4}, matrix(), position(), size(), BorderRadiuses(), true);
    render->endFrame();
    render->bindFrameBuffer(nullptr);
    ASSERT_EQ(mtvrReadImage(base->context(), reinterpret_cast<MTVRframebuffer*>(other)->image, texels.data()), 1);
    EXPECT_EQ(texels[0], 255); // the left half: the first buffer's red
    EXPECT_EQ(texels[3], 255);
    // Index 63 is the alpha of the last pixel in the first row, device x = 15, inside the right
    // half that starts at 8.
    EXPECT_EQ(texels[(16 - 1) * 4 + 3], 0); // the right half: nothing drawn for the bare image id
    render->deleteFrameBuffer(other);
    render->deleteFrameBuffer(fb);
    // A new scale applies to buffers made from now on: the same 8 × 4 request is now 8 pixels wide
    // instead of 16.
    render->resetScale(1.0f);
    IHFFrameBuffer* small = render->createFrameBuffer(8, 4, 0);
    tvrImageSize(base->context(), reinterpret_cast<MTVRframebuffer*>(small)->image, &w, &h);
    EXPECT_EQ(w, 8);
    render->deleteFrameBuffer(small);
    EXPECT_EQ(render->createFrameBuffer(-1, 4, 0), nullptr);
    EXPECT_EQ(metal.destroyRender(render), 0);
}
