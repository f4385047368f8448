// A page of a view sees the view's size and the host's screen size through its window members.
#include <gtest/gtest.h>

#include "PluginTestUtil.h"
#include "ScriptCompiler.h"

#include <string>
#include <vector>

using namespace plugintest;

namespace {

TEST(ViewWindowScript, SizesAreTheViewsAndTheScreensOfTheHost) {
    clearLog();
    ASSERT_TRUE(twStartupSimple(&hostImp(), "/tmp", "test"));
    const uint32_t v = twViewCreate(0);
    twViewInit(v, nullptr, nullptr, 333, 222, nullptr);
    twViewScreenSizeUpdate(v, 800, 600);
    ASSERT_EQ(twViewLoadPageFromUrl(v, "about:blank"), 0);
    twViewTick(v);
    std::vector<uint8_t> code;
    tfbs::ScriptCompileOptions options;
    ASSERT_TRUE(tfbs::compileScript(
        "console.log('sizes ' + innerWidth + 'x' + innerHeight + ' ' + screen.width + 'x' + screen.height + ' ' + "
        "(history === location))",
        "sizes.js", options, code));
    twViewDoScriptBuffer(v, code.data(), code.size(), "sizes.js");
    EXPECT_TRUE(logged("sizes 333x222 800x600 true", 0));
    twViewDestroy(v);
    twShutdown();
}

} // namespace
