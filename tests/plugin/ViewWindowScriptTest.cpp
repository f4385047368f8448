// A page of a view sees the view's size and the host's screen size through its window members.
#include <gtest/gtest.h>

#include "PluginTestUtil.h"
#include "ScriptCompiler.h"
#include "core/html/window/H5Window.h"
#include "core/script/page/ScriptState.h"

#include <string>
#include <vector>

using namespace plugintest;

namespace {

// Starts the engine, gives one view a size of its own and a host screen size, loads a page into it
// and runs a compiled script in that page's window, so the returned text shows which size each
// member reads. The two sizes differ, 333x222 against 800x600, so a mix-up changes the text.
TEST(ViewWindowScript, SizesAreTheViewsAndTheScreensOfTheHost) {
    clearLog();
    ASSERT_TRUE(twStartupSimple(&hostImp(), "/tmp", "test"));
    const uint32_t v = twViewCreate(0);
    twViewInit(v, nullptr, nullptr, 333, 222, nullptr);
    twViewScreenSizeUpdate(v, 800, 600);
    ASSERT_EQ(twViewLoadPageFromData(v, reinterpret_cast<const uint8_t*>("page"), 4, "http://view.test/p"), 0);
    std::vector<uint8_t> code;
    tfbs::ScriptCompileOptions options;
    ASSERT_TRUE(tfbs::compileScript("innerWidth + 'x' + innerHeight + ' ' + screen.width + 'x' + screen.height + ' ' + "
                                    "(history === location)",
                                    "sizes.js", options, code));
    // The view's context is its page window.
    auto* window = static_cast<tovri::H5Window*>(twViewGetContext(v));
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->scriptState(), nullptr);
    // The text outlives the block below; the script value does not, so it is released before the
    // view is destroyed.
    std::string text;
    {
        script::ScriptVar result = window->scriptState()->doBuffer(code.data(), unsigned(code.size()), "sizes.js");
        text = result.toString().c_str();
    }
    EXPECT_EQ(text, "333x222 800x600 true");
    twViewDestroy(v);
    twShutdown();
}

} // namespace
