// The render wrapper: the built-in manager, choosing a manager by render type, index errors and shut-down with
// renders still alive.
#include <gtest/gtest.h>

#include "PluginTestUtil.h"
#include "TwViewDeviceParam.h"
#include "metal/mtvr.h"
#include "plugin/src/TwPluginLog.h"
#include "plugin/src/TwRenderWrapper.h"

#include <vector>

using namespace plugintest;

namespace {

// Runs the static render wrapper through start-up, lookup, creation, destruction and shut-down,
// checking both return values and log lines. The wrapper's state is static and outlives a fixture
// object, so each test begins unstarted, calls startup itself when it needs a manager, and relies
// on TearDown to reset it.
class RenderWrapper : public ::testing::Test {
protected:
    void SetUp() override {
        clearLog();
        tw_plugin::gTwWindowImp.store(&hostImp());
        tovri::log::regLogImplement(&tw_plugin::pluginLogImpl());
    }
    void TearDown() override {
        // Shut-down comes first because it can still log, so the log implementation and host
        // window are unregistered only afterwards. It also runs when a test never started the
        // wrapper or already shut it down.
        TwRenderWrapper::shutdown();
        tovri::log::regLogImplement(nullptr);
        tw_plugin::gTwWindowImp.store(nullptr);
    }
    // Must stay declared before mLayer, whose initializer takes this buffer's address. The size is
    // 64 * 48 * 4 = 12288 bytes, matching the layer's row stride of 256 bytes times 48 rows.
    std::vector<unsigned char> mPixels = std::vector<unsigned char>(64 * 48 * 4);
    MTVRlayer mLayer{mPixels.data(), 64, 48, 64 * 4};
};

TEST_F(RenderWrapper, CreateBeforeStartupIsRefused) {
    EXPECT_EQ(TwRenderWrapper::createRender(1, nullptr, 10, 10), nullptr);
    EXPECT_TRUE(logged("TwRenderWrapper CreateRender error not startup!!!!!!!!!!!!!!!!!!!!!!", 3));
    EXPECT_EQ(TwRenderWrapper::getRenderCount(), 0);
}

TEST_F(RenderWrapper, BuiltInManagerAndIndexErrors) {
    TwRenderWrapper::startup();
    ASSERT_EQ(TwRenderWrapper::getRenderCount(), 1);
    EXPECT_STREQ(TwRenderWrapper::getRenderName(0), "TVRMetalRender");
    // With one manager registered only index 0 is valid, so -1 and 1 test both sides of the range.
    // Name getters fall back to a fixed string, while the font setters return -1.
    EXPECT_STREQ(TwRenderWrapper::getRenderName(-1), "null");
    EXPECT_TRUE(logged("TwRenderWrapper GetRegRenderName nIndexRender error expect < 1 bug got -1", 3));
    EXPECT_STREQ(TwRenderWrapper::getRenderName(1), "null");
    EXPECT_STREQ(TwRenderWrapper::getFontDefaultName(5), "default");
    EXPECT_TRUE(logged("TwRenderWrapper GetDefaultName nIndexRender error expect < 1 bug got 5", 3));
    EXPECT_EQ(TwRenderWrapper::setFontDefaultName(2, "x"), -1);
    EXPECT_TRUE(logged("TwRenderWrapper SetDefaultName nIndexRender error expect < 1 bug got 2", 3));
    EXPECT_EQ(TwRenderWrapper::addFontByBuffer(1, "x", "abc", 3), -1);
    EXPECT_EQ(TwRenderWrapper::addFontByPath(-3, "x", "/nope", false), -1);
    // The prefix omits the index, so the two failed adds, with 1 and -3, both match.
    EXPECT_EQ(countLogged("TwRenderWrapper AddFont nIndexRender error expect < 1 bug got"), 2);
    // The exported forwards reach the same manager.
    EXPECT_EQ(twInnerRenderCount(), 1);
    EXPECT_STREQ(twInnerRenderName(0), "TVRMetalRender");
    // A second start-up only warns.
    TwRenderWrapper::startup();
    EXPECT_TRUE(logged("TwRenderWrapper already startup !!!!!!!!!!!!!", 2));
    EXPECT_EQ(TwRenderWrapper::getRenderCount(), 1);
}

TEST_F(RenderWrapper, RenderTypeChoosesTheManager) {
    TwRenderWrapper::startup();
    tovri::TwViewDeviceParam device;
    device.layer = &mLayer;
    device.renderType = 0x01;
    EXPECT_EQ(TwRenderWrapper::createRender(1, &device, 64, 48), nullptr);
    EXPECT_TRUE(logged("TwRenderWrapper CreateRender error not finder render support type:1 !!!!!!!!!!!!!!!!!!!!!!", 3));
    // Type 0 is accepted by the built-in manager, unlike 0x01 with the same layer and size.
    device.renderType = 0;
    TwRenderProxy* render = TwRenderWrapper::createRender(1, &device, 64, 48);
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(TwRenderWrapper::destroyRender(render), 0);
    EXPECT_EQ(TwRenderWrapper::destroyRender(render), -1);
    EXPECT_TRUE(logged("TwRenderWrapper DestroyRender error not finder render:", 3));
    int never = 0;
    // This address never came from createRender, so it has to be rejected without being used as a
    // render.
    EXPECT_EQ(TwRenderWrapper::destroyRender(reinterpret_cast<TwRenderProxy*>(&never)), -1);
}

TEST_F(RenderWrapper, ShutdownDestroysRendersStillAlive) {
    TwRenderWrapper::startup();
    tovri::TwViewDeviceParam device;
    device.layer = &mLayer;
    device.renderType = 0x40;
    ASSERT_NE(TwRenderWrapper::createRender(1, &device, 64, 48), nullptr);
    ASSERT_NE(TwRenderWrapper::createRender(2, &device, 64, 48), nullptr);
    TwRenderWrapper::shutdown();
    EXPECT_TRUE(logged("TwRenderWrapper::Shutdown error TwRenderProxyMap().size() > 0", 3));
    // The manager had no render left when it went (its own destructor would report them).
    EXPECT_FALSE(logged("~TVRRenderMgrBase error render size"));
    // A count of zero shows the manager is unregistered too, so the next start-up yields one
    // manager, not two.
    EXPECT_EQ(TwRenderWrapper::getRenderCount(), 0);
    EXPECT_FALSE(TwRenderWrapper::isStartup());
    // Started again, a new built-in manager is registered.
    TwRenderWrapper::startup();
    EXPECT_EQ(TwRenderWrapper::getRenderCount(), 1);
}

} // namespace
