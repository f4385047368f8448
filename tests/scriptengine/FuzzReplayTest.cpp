// Replays the container-loader fuzz seeds as a plain test: each seed goes through the harness (load and run
// under the sanitizers), and loading it again gives a value or a named error.
#include "scriptengine/ScriptEngine.h"

#include <quickjs.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

// What loading gives for the findings of the bit-flip sweep.
const std::map<std::string, std::string> kAnswers = {
    // the async frame bit in a function's mode byte: a plain call would take its frame for an async one
    {"regress_function_mode_async.bin", "SyntaxError: invalid function header"},
    // "dup" made "insert2", moving a catch offset where the exception unwinding finds it
    {"regress_catch_offset_moved.bin",
     "SyntaxError: invalid bytecode in function 't': instruction takes a catch offset at pc 23"},
    // a flipped bit in a regexp literal's compiled form, which the regexp engine trusts
    {"regress_regexp_code.bin",
     "SyntaxError: invalid bytecode in function '<eval>': regular expression that does not match its source at pc 346"},
    // put_var_init of class_fields.qjbc with a null atom: it defined a global that was never freed
    {"regress_null_atom_global_init.bin", "SyntaxError: invalid atom index (pos=392)"},
    // a fuzz finding (a null atom on an instruction that names a property) that kept its context alive
    {"regress_null_atom_context_leak.bin", "SyntaxError: invalid atom index (pos=118)"},
    // class_fields.qjbc with B's constructor made a generator that throws at once: called in a plain frame,
    // it left its locals behind and kept its context alive. Replayed after class_fields.qjbc, whose
    // verification is remembered: the digest holds the kinds of nested functions.
    {"regress_class_ctor_generator.bin",
     "SyntaxError: invalid bytecode in function '<eval>': class constructor that is not a plain function at pc 132"},
    // reported as a timeout (11 s) while the machine was loaded; alone it is refused at once
    {"regress_slow_input.bin", "SyntaxError: invalid bytecode"},
    // a module whose value is an object with a property named by the null atom: the collector skips such a
    // property, so the objects under it kept the whole context alive
    {"regress_null_atom_property.bin", "SyntaxError: invalid atom index (pos=149)"},
};

// The objects a context leaves behind once it is freed and collected: both loaders, the value released (a
// module read by loadTFBSObject stays in the context's list until the context goes).
int64_t objectsLeftAfterLoading(const std::vector<uint8_t>& bytes) {
    JSRuntime* rt = script::ScriptEngine::newRuntime();
    JSContext* ctx = script::ScriptEngine::newContext(rt);
    for (int pass = 0; pass < 2; ++pass) {
        JSValue v = pass == 0 ? JS_LoadBuffer(ctx, "seed", bytes.data(), bytes.size())
                              : loadTFBSObject(ctx, bytes.data(), bytes.size());
        if (JS_IsException(v))
            JS_FreeValue(ctx, JS_GetException(ctx));
        else if (JS_VALUE_GET_TAG(v) != JS_TAG_MODULE || pass == 0)
            JS_FreeValue(ctx, v);
    }
    JS_FreeContext(ctx);
    JS_RunGC(rt);
    JSMemoryUsage usage;
    JS_ComputeMemoryUsage(rt, &usage);
    script::ScriptEngine::freeRuntime(rt);
    return usage.obj_count;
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
        const auto answer = kAnswers.find(entry.path().filename().string());
        if (answer != kAnswers.end()) {
            EXPECT_EQ(err, answer->second) << entry.path();
        }
        // containers written by tfbs load as they are (an import of a module that is not there aside)
        if (entry.path().extension() == ".qjbc" && entry.path().stem() != "error_record" &&
            err.rfind("ReferenceError: could not load module", 0) != 0) {
            EXPECT_EQ(err, "") << entry.path();
        }
        ++count;
    }
    EXPECT_GE(count, 5);
    EXPECT_GT(loaded, 0);
}

// A leak of a whole context can hide from the leak checker behind a stale pointer; counting what the collector
// cannot free does not.
TEST(ContainerLoaderFuzz, SeedsLeaveNothingAlive) {
    const std::filesystem::path dir = std::filesystem::path(TW_TEST_SOURCE_DIR) / "../../fuzz/scriptengine/seeds";
    int count = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(objectsLeftAfterLoading(bytes), 0) << entry.path();
        ++count;
    }
    EXPECT_GE(count, 5);
}
