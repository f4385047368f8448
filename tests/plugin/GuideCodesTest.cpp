// The codes the guide's table gives for the later view calls (damaged rectangles, focus, source compilation):
// before startup, for an unknown view, and for a view that has rendered nothing yet.
#include <gtest/gtest.h>

#include "PluginTestUtil.h"
#include "TwKit.h"
#include "TwViewDeviceParam.h"
#include "metal/mtvr.h"

#include <vector>

using namespace plugintest;

namespace {

// Runs the same four calls against a stopped and then a started engine and compares their answers
// with literal codes. The first test depends on no engine being up, so whatever ran earlier in the
// process must have shut it down. The second starts the engine for itself and shuts it down as its
// last step.
TEST(GuideCodes, BeforeStartupTheLaterCallsRefuseWithMinus100) {
    int x = 0, y = 0, w = 0, h = 0, rects[16] = {};
    EXPECT_EQ(twViewGetDamagedRect(1, &x, &y, &w, &h), -100);
    EXPECT_EQ(twViewGetDamagedRects(1, rects, 4), -100);
    EXPECT_EQ(twViewSetFocus(1, 0), -100);
    EXPECT_EQ(twViewSetSourceCompile(1, 0), -100);
}

TEST(GuideCodes, AnUnknownViewGivesMinus101AndAViewWithNothingRenderedIsNotKnown) {
    ASSERT_TRUE(twStartupSimple(&hostImp(), "/tmp", "test"));
    int x = 0, y = 0, w = 0, h = 0, rects[16] = {};
    EXPECT_EQ(twViewGetDamagedRect(4242, &x, &y, &w, &h), -101);
    EXPECT_EQ(twViewGetDamagedRects(4242, rects, 4), -101);
    EXPECT_EQ(twViewSetFocus(4242, 1), -101);
    EXPECT_EQ(twViewSetSourceCompile(4242, 1), -101);
    // Rendering an unknown view is the exception here: it answers 0, not -101.
    EXPECT_EQ(twViewRenderFrame(4242), 0);

    const uint32_t v = twViewCreate(0);
    ASSERT_NE(v, 0u);
    std::vector<unsigned char> pixels(64 * 48 * 4);
    // The layer holds a pointer to the pixels, 256 bytes to a row, so the vector must outlive the
    // view.
    MTVRlayer layer = {pixels.data(), 64, 48, 64 * 4};
    tovri::TwViewDeviceParam device;
    device.layer = &layer;
    twViewInit(v, nullptr, nullptr, 64, 48, &device);
    // The two damage calls differ for this view: the single rectangle answers 0, the list -1.
    EXPECT_EQ(twViewGetDamagedRect(v, &x, &y, &w, &h), 0) << "nothing rendered yet";
    EXPECT_EQ(twViewGetDamagedRects(v, rects, 4), -1) << "nothing rendered yet";
    EXPECT_EQ(twViewSetFocus(v, 0), 0);
    EXPECT_EQ(twViewSetFocus(v, 1), 0);
    EXPECT_EQ(twViewSetSourceCompile(v, 0), 0);
    EXPECT_EQ(twViewSetSourceCompile(v, 1), 0);
    EXPECT_EQ(twViewDestroy(v), 0);
    twShutdown();
}

} // namespace
