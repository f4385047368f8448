#pragma once
// Shared pieces of the script runtime tests: a captured log, a window with a script state, and
// scripts compiled by tfbs at test time.

#include "ScriptCompiler.h"
#include "core/helper/Log.h"
#include "core/helper/ThreadData.h"
#include "core/html/H5Window.h"
#include "core/script/ScriptState.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace scripttest {

struct LogLine {
    int group;
    int level;
    std::string text;
};

class CaptureSink : public tovri::log::ILogImplement {
public:
    std::vector<LogLine> lines;
    void logOutput(JSContext*, tovri::ELogGroup group, tovri::ELogLevel level, const char* text) override {
        lines.push_back({group, level, text});
    }
    bool isThreadSafe() override { return true; }
    size_t count(const std::string& part) const {
        size_t n = 0;
        for (const auto& l : lines)
            n += l.text.find(part) != std::string::npos;
        return n;
    }
};

inline std::vector<uint8_t> compile(std::string_view source, const std::string& name,
                                    tfbs::ScriptKind kind = tfbs::ScriptKind::Script) {
    std::vector<uint8_t> out;
    tfbs::ScriptCompileOptions options;
    options.kind = kind;
    EXPECT_TRUE(tfbs::compileScript(source, name, options, out));
    return out;
}

// The test thread as a window's thread with a captured log; a window with a script state on demand.
struct RuntimeFixture : ::testing::Test {
    CaptureSink sink;
    void SetUp() override {
        tovri::hf_setMainThreadID();
        tovri::log::regLogImplement(&sink);
    }
    void TearDown() override {
        tovri::log::regLogImplement(nullptr);
        tovri::hf_clearMainThreadID();
    }
    // Runs source as a classic script named name; the result as text.
    static std::string run(script::ScriptState& state, std::string_view source, const std::string& name = "t.js") {
        auto buf = compile(source, name);
        script::ScriptVar v = state.doBuffer(buf.data(), unsigned(buf.size()), name.c_str());
        return std::string(v.toString().c_str());
    }
};

} // namespace scripttest
