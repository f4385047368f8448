#pragma once
// A view that loads one page from its HTML (compiled as the page compiler does) under an address, ticks until a
// script condition holds, and evaluates script in the page's context.

#include "../plugin/PluginTestUtil.h"
#include "PageCompiler.h"
#include "ScriptCompiler.h"
#include "core/html/window/H5Window.h"
#include "core/script/page/ScriptState.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace builtins {

class View {
public:
    View() {
        const std::string dir = plugintest::scratchDir();
        mStarted = !dir.empty() && twStartupSimple(&plugintest::hostImp(), dir.c_str(), "builtins");
    }
    ~View() {
        if (mView)
            twViewDestroy(mView);
        if (mStarted)
            twShutdown();
    }
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Loads the page and ticks until `until` (a script expression) is true, at most `seconds`.
    bool load(const std::string& html, const std::string& until, const char* url = "http://builtins.test/page.html",
              double seconds = 20) {
        if (!mStarted)
            return false;
        tfbs::PageDiagnostic diagnostic;
        std::vector<uint8_t> page;
        if (!tfbs::compilePage(plugintest::scratchDir() + "/page.html", html, {}, page, &diagnostic))
            return false;
        if (!mView) {
            mView = twViewCreate(0);
            twViewInit(mView, nullptr, nullptr, 320, 240, nullptr);
        }
        if (twViewLoadPageFromData(mView, page.data(), unsigned(page.size()), url) != 0)
            return false;
        return tickUntil(until, seconds);
    }
    bool tickUntil(const std::string& until, double seconds = 20) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
        while (std::chrono::steady_clock::now() < end) {
            twViewTick(mView);
            if (run("(" + until + ") ? 'yes' : ''") == "yes")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    void tick(int n) {
        for (int i = 0; i < n; ++i)
            twViewTick(mView);
    }
    tovri::H5Window* window() const { return static_cast<tovri::H5Window*>(twViewGetContext(mView)); }
    // The value of a script, as a string ("" when it cannot run).
    std::string run(const std::string& source) {
        tovri::H5Window* w = mView ? window() : nullptr;
        if (!w || !w->scriptState())
            return "";
        std::vector<uint8_t> code;
        tfbs::ScriptCompileOptions options;
        if (!tfbs::compileScript(source, "probe.js", options, code))
            return "";
        script::ScriptVar v = w->scriptState()->doBuffer(code.data(), unsigned(code.size()), "probe.js");
        return v.toString().c_str();
    }

private:
    bool mStarted = false;
    uint32_t mView = 0;
};

} // namespace builtins
