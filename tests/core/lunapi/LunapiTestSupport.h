#pragma once
// Shared pieces of the addon tests: windows whose script states have the module "lunapi" (the addon layer and
// the loader hooked as the engine start-up does), and the sample addon library.

#include "../../support/LogCapture.h"
#include "ScriptCompiler.h"
#include "core/helper/NameString.h"
#include "core/helper/ThreadData.h"
#include "core/html/window/H5Window.h"
#include "core/loadlib/TwLibLoader.h"
#include "core/lunapi/Lunapi.h"
#include "core/script/page/ScriptState.h"
#include "twext/ExtensionPath.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>
#include <string_view>
#include <vector>

namespace lunapitest {

inline std::vector<uint8_t> compile(std::string_view source, const std::string& name) {
    std::vector<uint8_t> out;
    tfbs::ScriptCompileOptions options;
    EXPECT_TRUE(tfbs::compileScript(source, name, options, out));
    return out;
}

struct WindowFixture : ::testing::Test {
    logcapture::LogCapture sink;
    std::vector<tovri::H5Window*> windows;
    void SetUp() override {
        tovri::hf_setMainThreadID();
        tovri::log::regLogImplement(&sink);
        tovri::NameString::init();
        tovri::lunapi::init();
        tovri::loadlib::TwLibLoader::get()->init();
        openWindow(8001);
    }
    void TearDown() override {
        closeAll();
        tovri::lunapi::unInit();
        tovri::log::regLogImplement(nullptr);
        tovri::hf_clearMainThreadID();
    }
    void closeAll() {
        for (tovri::H5Window* w : windows)
            delete w;
        windows.clear();
    }
    tovri::H5Window* openWindow(int id) {
        auto* w = new tovri::H5Window(id);
        EXPECT_TRUE(w->initScriptEnv());
        windows.push_back(w);
        return w;
    }
    void closeWindow(tovri::H5Window* w) {
        for (size_t i = 0; i < windows.size(); ++i)
            if (windows[i] == w)
                windows.erase(windows.begin() + long(i));
        delete w;
    }
    tovri::H5Window* window() { return windows.front(); }
    JSContext* ctx(tovri::H5Window* w = nullptr) { return (w ? w : window())->scriptState()->getContext(); }
    lunapi_env__* env(tovri::H5Window* w = nullptr) { return tovri::lunapi::toEnv(ctx(w)); }
    std::string eval(std::string_view source, tovri::H5Window* w = nullptr) {
        script::ScriptState* state = (w ? w : window())->scriptState();
        auto buf = compile(source, "t.js");
        script::ScriptVar v = state->doBuffer(buf.data(), unsigned(buf.size()), "t.js");
        return std::string(v.toString().c_str());
    }
    // The error's message, or "ok:" and the completion value.
    std::string attempt(std::string_view source, tovri::H5Window* w = nullptr) {
        return eval("(function(){ try { return 'ok:' + (function(){ " + std::string(source) +
                        " })(); } catch (e) { return (e instanceof Error ? 'Error:' : '') + e.message; } })()",
                    w);
    }
    // Runs the engine's collector on the window's runtime.
    void collect(tovri::H5Window* w = nullptr) { JS_RunGC(JS_GetRuntime(ctx(w))); }
};

// An exported counter of the sample addon library (-1 when the library is not loaded).
inline int sampleCount(const char* name) {
    const std::string path = twext::executableDir() + "/SampleAddon.framework/SampleAddon";
    void* handle = dlopen(path.c_str(), RTLD_NOLOAD | RTLD_LAZY);
    if (!handle)
        return -1;
    auto fn = reinterpret_cast<int (*)()>(dlsym(handle, name));
    const int n = fn ? fn() : -1;
    dlclose(handle);
    return n;
}

} // namespace lunapitest
