// Replays the container-loader fuzz seeds as a plain test: each seed goes through the harness (load and run
// under the sanitizers), and loading it again gives a value or a named error.
#include "scriptengine/ScriptEngine.h"

#include <quickjs.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// "" when the container loads, else the exception as "Name: message".
std::string loadError(const std::vector<uint8_t>& bytes) {
    JSRuntime* rt = script::ScriptEngine::newRuntime();
    JSContext* ctx = script::ScriptEngine::newContext(rt);
    JSValue v = JS_LoadBuffer(ctx, "seed", bytes.data(), bytes.size());
    std::string r;
    if (JS_IsException(v)) {
        JSValue e = JS_GetException(ctx);
        const char* s = JS_ToCString(ctx, e);
        r = s ? s : "<null>";
        JS_FreeCString(ctx, s);
        JS_FreeValue(ctx, e);
    } else {
        JS_FreeValue(ctx, v);
    }
    JS_FreeContext(ctx);
    script::ScriptEngine::freeRuntime(rt);
    return r;
}

} // namespace

TEST(ContainerLoaderFuzz, ReplaysSeeds) {
    const std::filesystem::path dir = std::filesystem::path(TW_TEST_SOURCE_DIR) / "../../fuzz/scriptengine/seeds";
    int count = 0, loaded = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0) << entry.path();
        const std::string err = loadError(bytes);
        if (err.empty()) {
            ++loaded;
        } else {
            const size_t colon = err.find(": ");
            EXPECT_NE(colon, std::string::npos) << entry.path() << ": " << err;
            EXPECT_GT(err.size(), colon + 2) << entry.path() << ": " << err;
            EXPECT_EQ(err.find("out of memory"), std::string::npos) << entry.path();
        }
        // containers written by tfbs load as they are (an import of a module that is not there aside)
        if (entry.path().extension() == ".qjbc" && entry.path().stem() != "error_record" &&
            err.rfind("ReferenceError: could not load module", 0) != 0)
            EXPECT_EQ(err, "") << entry.path();
        ++count;
    }
    EXPECT_GE(count, 5);
    EXPECT_GT(loaded, 0);
}
