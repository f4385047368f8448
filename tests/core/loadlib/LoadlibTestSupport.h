#pragma once
// Shared pieces of the native-module tests: values in engine memory, descriptors built at run time and
// registered statically, and windows with script states that have the loader's globals.

#include "../../support/LogCapture.h"
#include "ScriptCompiler.h"
#include "TwLibInfor.h"
#include "common/private/Memory.h"
#include "core/helper/NameString.h"
#include "core/helper/ThreadData.h"
#include "core/html/window/H5Window.h"
#include "core/loadlib/TwLibLoader.h"
#include "core/script/page/ScriptState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace loadlibtest {

using tovri::TwLibFunInfor;
using tovri::TwLibInfor;
using tovri::TwLibParams;
using tovri::TwLibValue;

inline const char* hdVersion() {
    return "0.1.3";
}
inline const char* libName() {
    return "testlib";
}
inline const char* libVersion() {
    return "1.2";
}

// A scalar value whose buffer comes from the engine's allocator (as the engine's own values).
template <class T> TwLibValue scalar(uint32_t type, T v) {
    TwLibValue out;
    out.type_ = type;
    out.data_ = tovri::memory::Malloc(sizeof(T) + 1);
    memcpy(out.data_, &v, sizeof(T));
    static_cast<char*>(out.data_)[sizeof(T)] = 0;
    out.len_ = sizeof(T);
    return out;
}

// A zeroed list of n values in engine memory (TwLibParams::Free releases it).
inline TwLibParams makeList(int n) {
    TwLibParams list;
    list.count_ = n;
    list.values_ = static_cast<TwLibValue*>(tovri::memory::Malloc(sizeof(TwLibValue) * size_t(n)));
    for (int i = 0; i < n; ++i)
        new (&list.values_[i]) TwLibValue();
    return list;
}

// What the test descriptors' entries saw, and what their calls answer.
struct ModuleLog {
    int calls = 0;
    std::string lastName;
    // A deep copy (code 12) of the last call's parameters.
    TwLibValue lastArgs;
    // The answer of pfun_call_: the handler's when set, else result (null when nullResult).
    std::function<TwLibValue*(const char*, TwLibParams*)> handler;
    TwLibValue result;
    bool nullResult = false;
    // pfun_set_delegate_.
    int delegateSets = 0;
    std::string delegateName;
    tovri::TwLibDelegateCallback delegateCallback = nullptr;
    int32_t delegateMagic = 0;
    // pfun_set_listener_.
    tovri::TwLibListenerDispatch dispatch = nullptr;
    uint32_t moduleId = 0;
    // pfun_release_custom_.
    std::vector<void*> releasedObjects;
    // The text the TwLibCheckException entry answers (null: none).
    const char* exceptionText = nullptr;
    int contexts = 0;
    int frees = 0;
};

inline ModuleLog& moduleLog() {
    static ModuleLog log;
    return log;
}

inline TwLibValue* dispatchCall(const char* name, TwLibParams* params) {
    ModuleLog& log = moduleLog();
    ++log.calls;
    log.lastName = name ? name : "";
    log.lastArgs.Clear();
    log.lastArgs.CopyArgs(params);
    if (log.handler)
        return log.handler(name, params);
    return log.nullResult ? nullptr : &log.result;
}

inline void setDelegate(const char* name, tovri::TwLibDelegateCallback callback, int32_t magic) {
    ModuleLog& log = moduleLog();
    ++log.delegateSets;
    log.delegateName = name ? name : "";
    log.delegateCallback = callback;
    log.delegateMagic = magic;
}

inline void setListener(tovri::TwLibListenerDispatch dispatch, uint32_t moduleId) {
    moduleLog().dispatch = dispatch;
    moduleLog().moduleId = moduleId;
}

inline void releaseCustom(void* object) {
    moduleLog().releasedObjects.push_back(object);
}

inline const char* checkException() {
    return moduleLog().exceptionText;
}

inline void* getExport(const char* name) {
    return name && !strcmp(name, "TwLibCheckException") ? reinterpret_cast<void*>(&checkException) : nullptr;
}

// A descriptor built at run time; kept for the life of the process (registrations cannot be undone).
struct TestLib {
    TwLibInfor info{};
    tovri::TwLibHooks hooks{};
    tovri::TwLibExports exports{};
    std::deque<TwLibFunInfor> nodes;
    std::deque<std::vector<uint32_t>> types;

    static TestLib& make() {
        static std::deque<TestLib> all;
        return all.emplace_back();
    }

    TestLib() {
        info.size_ = sizeof(TwLibInfor);
        info.pfun_call_ = &dispatchCall;
        info.pfun_set_delegate_ = &setDelegate;
        info.pfun_set_listener_ = &setListener;
        info.pfun_hd_version_ = &hdVersion;
        info.pfun_name_ = &libName;
        info.pfun_version_ = &libVersion;
        info.pfun_release_custom_ = &releaseCustom;
        exports.pfun_get_export_ = &getExport;
        info.exports_ = &exports;
        hooks.pfun_on_context_ = [](JSContext*) { ++moduleLog().contexts; };
        hooks.pfun_on_free_ = [](JSContext*) { ++moduleLog().frees; };
        info.hooks_ = &hooks;
    }
    TestLib& fn(const char* name, std::vector<uint32_t> paramTypes) {
        types.push_back(std::move(paramTypes));
        nodes.push_back(TwLibFunInfor{name, types.back().data(), int32_t(types.back().size()), nullptr});
        link(info.fun_list_, info.fun_count_);
        return *this;
    }
    TestLib& delegate(const char* name) {
        nodes.push_back(TwLibFunInfor{name, nullptr, 0, nullptr});
        link(info.delegate_list_, info.delegate_count_);
        return *this;
    }
    bool registerAs(const char* name) { return tovri_register_static_lib(name, &info); }

private:
    void link(TwLibFunInfor*& head, int32_t& count) {
        TwLibFunInfor* node = &nodes.back();
        if (!head) {
            head = node;
        } else {
            TwLibFunInfor* last = head;
            while (last->next_)
                last = last->next_;
            last->next_ = node;
        }
        ++count;
    }
};

// The test thread as a window thread with a captured log.
struct LogFixture : ::testing::Test {
    logcapture::LogCapture sink;
    void SetUp() override {
        tovri::hf_setMainThreadID();
        tovri::log::regLogImplement(&sink);
    }
    void TearDown() override {
        tovri::log::regLogImplement(nullptr);
        tovri::hf_clearMainThreadID();
    }
};

inline std::vector<uint8_t> compile(std::string_view source, const std::string& name) {
    std::vector<uint8_t> out;
    tfbs::ScriptCompileOptions options;
    EXPECT_TRUE(tfbs::compileScript(source, name, options, out));
    return out;
}

// Windows whose script states have the loader's globals (the loader hooked as the engine start-up does).
struct WindowFixture : LogFixture {
    std::vector<tovri::H5Window*> windows;
    void SetUp() override {
        LogFixture::SetUp();
        tovri::NameString::init();
        tovri::loadlib::TwLibLoader::get()->init();
        openWindow(7001);
    }
    void TearDown() override {
        for (tovri::H5Window* w : windows)
            delete w;
        windows.clear();
        LogFixture::TearDown();
    }
    tovri::H5Window* openWindow(int id) {
        auto* w = new tovri::H5Window(id);
        EXPECT_TRUE(w->initScriptEnv());
        windows.push_back(w);
        return w;
    }
    tovri::H5Window* window() { return windows.front(); }
    JSContext* ctx(tovri::H5Window* w = nullptr) { return (w ? w : window())->scriptState()->getContext(); }
    // Runs source as a classic script in w (the first window by default); the completion value as text.
    std::string eval(std::string_view source, tovri::H5Window* w = nullptr) {
        script::ScriptState* state = (w ? w : window())->scriptState();
        auto buf = compile(source, "t.js");
        script::ScriptVar v = state->doBuffer(buf.data(), unsigned(buf.size()), "t.js");
        return std::string(v.toString().c_str());
    }
    // Runs source wrapped in a try block: the error's message, or "ok:" and the completion value.
    std::string attempt(std::string_view source, tovri::H5Window* w = nullptr) {
        return eval("(function(){ try { return 'ok:' + (function(){ " + std::string(source) +
                        " })(); } catch (e) { return e.message; } })()",
                    w);
    }
};

} // namespace loadlibtest
