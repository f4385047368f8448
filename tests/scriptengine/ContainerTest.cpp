/*
 * Checks the container of compiled scripts, from its bytes to its execution: a 12-byte header, the
 * serialized code and an optional trailer. Tests compile source into a byte vector, sometimes
 * alter it, and pass it to JS_LoadBuffer, which gives a function or module without running the
 * script, to JS_EvalBuffer, which runs it, or to loadTFBSObject, which only reads it. Tests that
 * run scripts make an Engine of their own, while the counters kept by hooks are shared globals,
 * reset before use. References obtained from the engine are released by hand.
 */
#include "ExtSection_generated.h"
#include "ScriptTestUtil.h"
#include "scriptengine/ScriptBuffer.h"

#include <cmath>
#include <cstring>
#include <random>

using namespace scripttest;

namespace {

// Reads in the machine's byte order, through memcpy because the offset need not be aligned. The
// caller makes sure that four bytes exist at the offset.
uint32_t u32At(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The trailer sits at any offset: copy it to aligned storage before reading it.
std::vector<uint32_t> alignedCopy(const uint8_t* p, size_t n) {
    // Rounds up to whole words, so the copy fits when n is not a multiple of four: 36 bytes take 9
    // words, 37 would take 10.
    std::vector<uint32_t> out((n + 3) / 4);
    std::memcpy(out.data(), p, n);
    return out;
}

// Overwrites in place and leaves the size alone; the tests use it to alter the version at offset 4
// or the payload offset at 8.
void putU32At(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}

} // namespace

TEST(ScriptContainer, EngineHasNoSourceEvaluator) {
    Engine e;
    struct Case {
        const char* source;
        const char* expected;
    };
    // The three ways to compile source at run time fail with one message, while JSON and regular
    // expressions, which have parsers of their own, keep working.
    const Case kCases[] = {
        {"eval('1')", "throw: TypeError: eval is not supported"},
        {"new Function('return 1')", "throw: TypeError: eval is not supported"},
        {"Function('return 1')()", "throw: TypeError: eval is not supported"},
        {"JSON.parse('{\"a\":[1,2]}').a[1]", "2"},
        {"/a(b+)c/.exec('xabbc')[1]", "bb"},
        {"typeof WeakRef", "undefined"},
    };
    for (auto& c : kCases)
        EXPECT_EQ(run(e.ctx, c.source), c.expected) << c.source;

    // The C entry point for source text is refused just as the script's own eval is.
    JSValue v = JS_Eval(e.ctx, "1", 1, "x", JS_EVAL_TYPE_GLOBAL);
    ASSERT_TRUE(JS_IsException(v));
    EXPECT_EQ(takeException(e.ctx), "TypeError: eval is not supported");
}

TEST(ScriptContainer, HeaderAndTrailerBytes) {
    auto plain = compile("1+1", "a.js");
    // Twelve header bytes and at least one payload byte, which is read at index 12 below.
    ASSERT_GE(plain.size(), 13u);
    EXPECT_EQ(std::memcmp(plain.data(), "QJBC", 4), 0);
    EXPECT_EQ(u32At(plain, 4), 1u);
    EXPECT_EQ(u32At(plain, 8), 12u);
    EXPECT_EQ(plain[12], 1) << "serialization version";

    auto withTrailer = compile("1+1", "a.js", tfbs::ScriptKind::Script, true);
    // The 44 bytes are a 36-byte flatbuffer, its 4-byte length and the 4-byte closing tag.
    ASSERT_EQ(withTrailer.size(), plain.size() + 44) << "empty source-map trailer is 44 bytes";
    EXPECT_EQ(std::memcmp(withTrailer.data(), plain.data(), plain.size()), 0);
    const size_t n = withTrailer.size();
    EXPECT_EQ(std::memcmp(withTrailer.data() + n - 4, "quex", 4), 0);
    // The trailer is found from the end: the tag is the last four bytes, the length the four
    // before it, and the flatbuffer lies just ahead of the length. With a length of 36 it starts
    // at n - 44, which is where the plain container ended.
    const uint32_t s = u32At(withTrailer, n - 8);
    ASSERT_EQ(s, 36u);
    auto fbCopy = alignedCopy(withTrailer.data() + n - 8 - s, s);
    const uint8_t* fb = reinterpret_cast<const uint8_t*>(fbCopy.data());
    // Verified before any accessor is used, because the accessors follow the offsets stored in the
    // buffer without checking them.
    flatbuffers::Verifier verifier(fb, s);
    ASSERT_TRUE(tovri::fbsgen::VerifyExtSectionBuffer(verifier));
    auto ext = tovri::fbsgen::GetExtSection(fb);
    ASSERT_NE(ext->sourceMap(), nullptr);
    ASSERT_NE(ext->sourceMap()->entries(), nullptr);
    EXPECT_EQ(ext->sourceMap()->entries()->size(), 0u);
    EXPECT_EQ(ext->sourceText(), nullptr);

    std::vector<uint8_t> withText;
    tfbs::ScriptCompileOptions o;
    o.sourceText = o.trailer = true;
    ASSERT_TRUE(tfbs::compileScript("1+1", "a.js", o, withText));
    // The length is read again instead of assumed, since the source text makes this flatbuffer
    // larger than the empty one.
    const uint32_t s2 = u32At(withText, withText.size() - 8);
    auto fb2Copy = alignedCopy(withText.data() + withText.size() - 8 - s2, s2);
    const uint8_t* fb2 = reinterpret_cast<const uint8_t*>(fb2Copy.data());
    flatbuffers::Verifier v2(fb2, s2);
    ASSERT_TRUE(tovri::fbsgen::VerifyExtSectionBuffer(v2));
    EXPECT_EQ(tovri::fbsgen::GetExtSection(fb2)->sourceText()->text()->str(), "1+1");
}

TEST(ScriptContainer, TrailerIsNotRead) {
    Engine e;
    // The same source must give 42 with and without the trailer, so bytes left over after the
    // payload must not be taken for an error.
    for (bool trailer : {false, true}) {
        auto buf = compile("var t = 6 * 7; t", "t.js", tfbs::ScriptKind::Script, trailer);
        JSValue v = JS_EvalBuffer(e.ctx, "t.js", buf.data(), buf.size());
        ASSERT_FALSE(JS_IsException(v));
        EXPECT_EQ(toString(e.ctx, v), "42");
        JS_FreeValue(e.ctx, v);
    }
}

TEST(ScriptContainer, HeaderErrors) {
    Engine e;
    auto good = compile("1", "x.js");
    auto version2 = good;
    putU32At(version2, 4, 2);
    auto badMagic = good;
    badMagic[0] = 'X';
    auto farOffset = good;
    // One more than the size, so the payload would begin outside the buffer.
    putU32At(farOffset, 8, uint32_t(good.size() + 1));
    // Eleven bytes, one short of the header, although the magic and version in them are right.
    std::vector<uint8_t> shortBuf(good.begin(), good.begin() + 11);

    const std::string kInvalid = "TypeError: invalid jsbytecode!\n";
    struct Case {
        const char* what;
        const std::vector<uint8_t>* buf;
        std::string expected;
    };
    const Case kCases[] = {
        {"shorter than the header", &shortBuf, kInvalid},
        {"bad magic", &badMagic, kInvalid},
        {"payload offset beyond the end", &farOffset, kInvalid},
        {"version 2", &version2, "TypeError: unmatch version of jsbytecode! input[2] expected[1]\n"},
    };
    for (auto& c : kCases) {
        // Loading and evaluating must refuse a bad header with the same text, including its
        // closing line break.
        for (bool eval : {false, true}) {
            JSValue v = eval ? JS_EvalBuffer(e.ctx, "x.js", c.buf->data(), c.buf->size())
                             : JS_LoadBuffer(e.ctx, "x.js", c.buf->data(), c.buf->size());
            ASSERT_TRUE(JS_IsException(v)) << c.what;
            EXPECT_EQ(takeException(e.ctx), c.expected) << c.what;
        }
    }

    // Length zero is a case of its own: loading gives undefined with no exception, while
    // evaluating the same empty input is refused as invalid.
    JSValue empty = JS_LoadBuffer(e.ctx, "x.js", good.data(), 0);
    EXPECT_TRUE(JS_IsUndefined(empty));
    JSValue emptyEval = JS_EvalBuffer(e.ctx, "x.js", good.data(), 0);
    ASSERT_TRUE(JS_IsException(emptyEval));
    EXPECT_EQ(takeException(e.ctx), kInvalid);
}

TEST(ScriptContainer, LoadOnlyGivesTheTopLevelFunction) {
    Engine e;
    auto buf = compile("globalThis.ran = (globalThis.ran || 0) + 1;", "page.html?line=3&tag=script");
    JSValue fn = JS_LoadBuffer(e.ctx, "page.html?line=3&tag=script", buf.data(), buf.size());
    ASSERT_TRUE(JS_IsFunction(e.ctx, fn));
    // Still undefined after the load, which shows that loading did not run the script.
    EXPECT_EQ(globalString(e.ctx, "ran"), "undefined");
    for (int i = 0; i < 2; ++i) {
        // A call does not use up the function, so one load can run repeatedly; the counter goes to
        // 1, then 2. The reference is released after the last call.
        JSValue r = JS_Call(e.ctx, fn, JS_UNDEFINED, 0, nullptr);
        ASSERT_FALSE(JS_IsException(r));
        JS_FreeValue(e.ctx, r);
    }
    EXPECT_EQ(globalString(e.ctx, "ran"), "2");
    JS_FreeValue(e.ctx, fn);
}

TEST(ScriptContainer, CompileErrorRecordThrowsInternalError) {
    Engine e;
    std::string error;
    std::vector<uint8_t> buf;
    // Compiling succeeds although the source has a syntax error: the error is reported through the
    // string and also written into the container, to be thrown when that is loaded or evaluated.
    ASSERT_TRUE(tfbs::compileScript("var a = 1;\nvar b = ;\n", "bad.js", {}, buf, &error));
    EXPECT_NE(error.find("(line 2)"), std::string::npos) << error;
    for (bool eval : {false, true}) {
        JSValue v = eval ? JS_EvalBuffer(e.ctx, "lib/bad", buf.data(), buf.size())
                         : JS_LoadBuffer(e.ctx, "lib/bad", buf.data(), buf.size());
        ASSERT_TRUE(JS_IsException(v));
        const std::string text = takeException(e.ctx);
        // A search from position 0 that must match at 0, so this is a test of the prefix.
        EXPECT_EQ(text.rfind("InternalError: ", 0), 0u) << text;
        // The line comes from the compilation, but the file is the name given at load time, not
        // the bad.js it was compiled under.
        EXPECT_NE(text.find(" (lib/bad:2)"), std::string::npos) << text;
    }
}

namespace {
// the name a module value's record holds
std::string moduleName(JSContext* ctx, JSValueConst module) {
    // The pointer is cast unchecked, so the caller must pass a value tagged as a module. The atom
    // returned is a reference of our own, released below once the text has been copied.
    JSAtom name = JS_GetModuleName(ctx, static_cast<JSModuleDef*>(JS_VALUE_GET_PTR(module)));
    const char* s = JS_AtomToCString(ctx, name);
    std::string r = s ? s : "";
    JS_FreeCString(ctx, s);
    JS_FreeAtom(ctx, name);
    return r;
}
} // namespace

TEST(ScriptContainer, ModuleLoadedTwiceUnderOneNameIsOneRecord) {
    Engine e;
    auto buf = compile("export const v = 5;", "m.js", tfbs::ScriptKind::Module);
    JSValue a = JS_LoadBuffer(e.ctx, "lib/m", buf.data(), buf.size());
    JSValue b = JS_LoadBuffer(e.ctx, "lib/m", buf.data(), buf.size());
    ASSERT_EQ(JS_VALUE_GET_TAG(a), JS_TAG_MODULE);
    ASSERT_EQ(JS_VALUE_GET_TAG(b), JS_TAG_MODULE);
    // Both values point at one record but hold a reference each, which is why both are freed
    // below.
    EXPECT_EQ(JS_VALUE_GET_PTR(a), JS_VALUE_GET_PTR(b));
    // The load name replaces the m.js given to the compiler.
    EXPECT_EQ(moduleName(e.ctx, a), "lib/m");
    JS_FreeValue(e.ctx, a);
    JS_FreeValue(e.ctx, b);
}

// A module whose import is missing: its load fails, and loading it again under the same name fails the same
// way instead of giving the record of the failed load (an import without its module, which linking reads).
TEST(ScriptContainer, FailedModuleIsNotReusedByName) {
    Engine e;
    auto buf = compile("import { x } from './dep.js';\nexport default x;", "m.js", tfbs::ScriptKind::Module);
    for (int i = 0; i < 2; ++i) {
        JSValue v = JS_LoadBuffer(e.ctx, "m.js", buf.data(), buf.size());
        ASSERT_TRUE(JS_IsException(v)) << "load " << i;
        // The specifier './dep.js' is resolved against the importer's name, so the message says
        // 'dep.js'.
        EXPECT_EQ(takeException(e.ctx), "ReferenceError: could not load module 'dep.js'") << "load " << i;
    }
}

// After a failed load, a module importing the failed one by its name is refused the same way when it is
// linked, rather than linking a module with an import missing.
TEST(ScriptContainer, ImportOfAFailedModuleFailsCleanly) {
    Engine e;
    auto importing = compile("import { x } from './dep.js';\nexport default x;", "m.js", tfbs::ScriptKind::Module);
    auto user = compile("import m from 'm.js';\nexport default m;", "b.js", tfbs::ScriptKind::Module);
    JSValue v = JS_LoadBuffer(e.ctx, "m.js", importing.data(), importing.size());
    ASSERT_TRUE(JS_IsException(v));
    EXPECT_EQ(takeException(e.ctx), "ReferenceError: could not load module 'dep.js'");
    JSValue b = JS_LoadBuffer(e.ctx, "b.js", user.data(), user.size());
    ASSERT_TRUE(JS_IsException(b));
    // The message names the import that is really missing, not m.js, which b.js asked for.
    EXPECT_EQ(takeException(e.ctx), "ReferenceError: could not load module 'dep.js'");
}

// A module read on its own (loadTFBSObject) is neither resolved nor linked: loading the same container under
// its name resolves a record of its own, and a failed load elsewhere leaves the module the host holds alone.
TEST(ScriptContainer, ModuleReadOnItsOwnIsHeldAcrossLoads) {
    Engine e;
    auto importing = compile("import { x } from './dep.js';\nexport default x;", "m.js", tfbs::ScriptKind::Module);
    auto plain = compile("export default 1;", "a.js", tfbs::ScriptKind::Module);
    // Reading succeeds although dep.js does not exist, because imports are not looked up at this
    // stage.
    JSValue raw = loadTFBSObject(e.ctx, importing.data(), importing.size());
    ASSERT_EQ(JS_VALUE_GET_TAG(raw), JS_TAG_MODULE);
    JSValue v = JS_LoadBuffer(e.ctx, "m.js", importing.data(), importing.size());
    ASSERT_TRUE(JS_IsException(v));
    EXPECT_EQ(takeException(e.ctx), "ReferenceError: could not load module 'dep.js'");

    JSValue held = loadTFBSObject(e.ctx, plain.data(), plain.size());
    ASSERT_EQ(JS_VALUE_GET_TAG(held), JS_TAG_MODULE);
    v = JS_LoadBuffer(e.ctx, "m.js", importing.data(), importing.size());
    ASSERT_TRUE(JS_IsException(v));
    // Takes the pending exception out of the context, so that the name is read with none
    // outstanding.
    JS_FreeValue(e.ctx, JS_GetException(e.ctx));
    // still the module read: its name is readable and it is released once
    EXPECT_EQ(moduleName(e.ctx, held), "a.js");
    JS_FreeValue(e.ctx, held);
    JS_FreeValue(e.ctx, raw);
}

namespace {
int gRejections = 0;
// The tracker can also be told that an earlier rejection has since been handled; those calls are
// not counted.
void countRejection(JSContext*, JSValueConst, JSValueConst, JS_BOOL handled, void*) {
    if (!handled)
        ++gRejections;
}
} // namespace

TEST(ScriptContainer, RejectedModuleEvaluationThrowsOnce) {
    Engine e;
    JS_SetHostPromiseRejectionTracker(e.rt, countRejection, nullptr);
    gRejections = 0;
    EXPECT_EQ(run(e.ctx, "globalThis.before = 1;\nthrow new RangeError('boom');", "mod.js", tfbs::ScriptKind::Module),
              "throw: RangeError: boom");
    // The error reached the caller as an exception, so it must not be reported a second time as an
    // unhandled rejection of the module's evaluation.
    EXPECT_EQ(gRejections, 0);
    // an unrelated rejection during evaluation is still reported
    EXPECT_EQ(run(e.ctx, "Promise.reject(1); export const x = 1;", "mod2.js", tfbs::ScriptKind::Module), "undefined");
    EXPECT_EQ(gRejections, 1);
    // A module gives no completion value, so undefined means that the import of std worked; a
    // failure would give a text beginning with "throw:".
    EXPECT_EQ(run(e.ctx, "import * as std from 'std';\nexport const ok = typeof std.printf;", "mod3.js",
                  tfbs::ScriptKind::Module),
              "undefined");
}

TEST(ScriptContainer, OsModuleWorksWithPerRuntimeHandlers) {
    Engine e;
    EXPECT_EQ(run(e.ctx,
                  "import * as os from 'os';\n"
                  "globalThis.kind = typeof os.setTimeout;\n"
                  "os.setTimeout(() => { globalThis.fired = 1; }, 0);",
                  "os.js", tfbs::ScriptKind::Module),
              "undefined");
    // Set while the module is evaluated, so it can be read without waiting for a timer.
    EXPECT_EQ(globalString(e.ctx, "kind"), "function");
}

TEST(ScriptContainer, LoadNameNamesEveryFunctionAndBacktracesShowFileLine) {
    Engine e;
    const char* src = "function f() {\n"
                      "  function inner() {\n"
                      "    return new Error('x').stack;\n"
                      "  }\n"
                      "  var s = inner();\n"
                      "  throw new Error(s);\n" // line 6
                      "}\n"
                      "function g() { f(); }\n"
                      "g();\n";
    const std::string out = run(e.ctx, src, "lib/util");
    EXPECT_NE(out.find("    at inner (lib/util:3)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("    at f (lib/util:5)\n"), std::string::npos) << out;

    auto buf = compile("function f() {\n\n\n\n\n\n  throw new Error('seven');\n}\nf();\n", "whatever.js");
    JSValue v = JS_EvalBuffer(e.ctx, "lib/util", buf.data(), buf.size());
    ASSERT_TRUE(JS_IsException(v));
    JSValue err = JS_GetException(e.ctx);
    JSValue stack = JS_GetPropertyStr(e.ctx, err, "stack");
    const std::string st = toString(e.ctx, stack);
    // The innermost frame comes first, with no line for the error message ahead of it.
    EXPECT_EQ(st.rfind("    at f (lib/util:7)\n", 0), 0u) << st;
    JS_FreeValue(e.ctx, stack);
    JS_FreeValue(e.ctx, err);
}

namespace {
int gHookCalls = 0;
int gHookFrees = 0;
// Called in two ways. With a context, the text is the backtrace and the returned string takes its
// place as the stack; with a null context, the text is that earlier result, handed back to be
// freed. The strdup here is paired with the free above it.
char* backtraceToX(JSContext* ctx, char* text) {
    if (!ctx) {
        EXPECT_STREQ(text, "X");
        ++gHookFrees;
        free(text);
        return nullptr;
    }
    ++gHookCalls;
    EXPECT_NE(std::strstr(text, "(hook.js:1)"), nullptr) << text;
    return strdup("X");
}
} // namespace

TEST(ScriptContainer, BacktraceHookReplacesStackAndFreesItsText) {
    Engine e;
    gHookCalls = gHookFrees = 0;
    JS_SetOnBacktraceeCallback(backtraceToX);
    const std::string r = run(e.ctx, "try { null.x } catch (err) { err.stack === 'X' }", "hook.js");
    // The callback is set without a context or runtime, so it is taken out again here rather than
    // left for the tests that follow.
    JS_SetOnBacktraceeCallback(nullptr);
    EXPECT_EQ(r, "true");
    EXPECT_EQ(gHookCalls, 1);
    EXPECT_EQ(gHookFrees, 1);
}

TEST(ScriptContainer, LegacyPrefixIsConvertedOnACopy) {
    Engine e;
    auto good = compile("40 + 2", "legacy.js");
    std::vector<uint8_t> legacy = {'T', 'O', 'V', '2', 'a', 'b', 'c', 'd'};
    // Only the magic of the good container is left out, so the legacy form is four bytes longer.
    // Conversion drops the first four bytes and writes the magic over "abcd", which gives the good
    // container again.
    legacy.insert(legacy.end(), good.begin() + 4, good.end());
    const auto before = legacy;
    auto copy = script::fixPrebuiltFor040(legacy.data(), legacy.size());
    ASSERT_TRUE(copy);
    EXPECT_EQ(legacy, before) << "the caller's buffer is unchanged";
    ASSERT_EQ(copy->getLength(), legacy.size() - 4);
    EXPECT_EQ(std::memcmp(copy->getData(), "QJBC", 4), 0);
    JSValue v = JS_EvalBuffer(e.ctx, "legacy.js", copy->getData(), copy->getLength());
    EXPECT_EQ(toString(e.ctx, v), "42");
    JS_FreeValue(e.ctx, v);

    struct Case {
        std::vector<uint8_t> bytes;
        bool converted;
        unsigned length;
    };
    // The prefix alone leaves nothing to convert. Two bytes after it give a copy of length 2 that
    // holds just "QJ", so the magic must be cut to the copy's length. A container that already has
    // the current magic gives no copy.
    const Case kCases[] = {
        {{'T', 'O', 'V', '2'}, false, 0},
        {{'T', 'O', 'V', '2', 'x', 'y'}, true, 2},
        {{'Q', 'J', 'B', 'C', 1, 0, 0, 0}, false, 0},
    };
    for (auto& c : kCases) {
        auto r = script::fixPrebuiltFor040(c.bytes.data(), c.bytes.size());
        ASSERT_EQ(bool(r), c.converted);
        if (r) {
            EXPECT_EQ(r->getLength(), c.length);
            EXPECT_EQ(std::memcmp(r->getData(), "QJ", 2), 0) << "as much of the magic as fits";
        }
    }
}

TEST(ScriptContainer, ExportedHeaderConstantsAndRawLoader) {
    // The number spells the magic from its lowest byte up: 51 is Q, 4A is J, 42 is B and 43 is C.
    // Both checks hold together on a little-endian machine.
    EXPECT_EQ(BC_TAG, 0x43424A51u);
    EXPECT_EQ(std::memcmp(&BC_TAG, "QJBC", 4), 0);
    EXPECT_EQ(BC_VERSION_V04, 1u);

    Engine e;
    auto script = compile("1 + 1", "raw.js");
    JSValue v = loadTFBSObject(e.ctx, script.data(), script.size());
    EXPECT_EQ(JS_VALUE_GET_TAG(v), JS_TAG_FUNCTION_BYTECODE) << "returned as read, not made into a closure";
    JS_FreeValue(e.ctx, v);

    auto v2 = script;
    putU32At(v2, 4, 2);
    // The raw loader makes the same header checks, with the same messages, as the loading and
    // evaluating calls.
    v = loadTFBSObject(e.ctx, v2.data(), v2.size());
    ASSERT_TRUE(JS_IsException(v));
    EXPECT_EQ(takeException(e.ctx), "TypeError: unmatch version of jsbytecode! input[2] expected[1]\n");
    v = loadTFBSObject(e.ctx, script.data(), 11);
    ASSERT_TRUE(JS_IsException(v));
    EXPECT_EQ(takeException(e.ctx), "TypeError: invalid jsbytecode!\n");
}

namespace {
std::string gHookedName;
void nameHook(JSContext* ctx, JSCallHookInfo* info) {
    // Exits are ignored, so the name kept is that of the function entered last.
    if (info->event != 0)
        return;
    const char* n = JS_AtomToCString(ctx, info->func_name);
    gHookedName = n ? n : "";
    JS_FreeCString(ctx, n);
}
} // namespace

TEST(ScriptContainer, SetFunctionNameRenamesTheBytecode) {
    Engine e;
    auto buf = compile("function f() { return 1; }\nglobalThis.f = f;", "lib/fn");
    JSValue r = JS_EvalBuffer(e.ctx, "lib/fn", buf.data(), buf.size());
    ASSERT_FALSE(JS_IsException(r));
    JS_FreeValue(e.ctx, r);
    JSValue g = JS_GetGlobalObject(e.ctx);
    JSValue f = JS_GetPropertyStr(e.ctx, g, "f");
    JS_SetFunctionName(e.ctx, f, "onclick");
    JS_SetFunctionName(e.ctx, JS_NewInt32(e.ctx, 3), "ignored"); // not a function: nothing happens
    // Installed after the script has run and the function is renamed, so the call below is what it
    // records.
    JS_SetHook(e.ctx, nameHook, 0, 0, nullptr);
    gHookedName.clear();
    JS_FreeValue(e.ctx, JS_Call(e.ctx, f, JS_UNDEFINED, 0, nullptr));
    JS_SetHook(e.ctx, nullptr, 0, 0, nullptr);
    EXPECT_EQ(gHookedName, "onclick") << "the bytecode's function name";
    JS_FreeValue(e.ctx, f);
    JS_FreeValue(e.ctx, g);
}

TEST(ScriptContainer, DupModuleAndReplacedGlobalObject) {
    Engine e;
    auto buf = compile("export const v = 1;", "m.js", tfbs::ScriptKind::Module);
    JSValue m = JS_LoadBuffer(e.ctx, "lib/dup", buf.data(), buf.size());
    ASSERT_EQ(JS_VALUE_GET_TAG(m), JS_TAG_MODULE);
    // The duplicate is one more reference to the same record, not a copy, so it needs a release of
    // its own.
    JSValue d = JS_DupModule(e.ctx, static_cast<JSModuleDef*>(JS_VALUE_GET_PTR(m)));
    EXPECT_EQ(JS_VALUE_GET_TAG(d), JS_TAG_MODULE);
    EXPECT_EQ(JS_VALUE_GET_PTR(d), JS_VALUE_GET_PTR(m));
    JS_FreeValue(e.ctx, d);
    JS_FreeValue(e.ctx, m);

    JSValue old = JS_GetGlobalObject(e.ctx); // the context's own reference stays with it
    JSValue repl = JS_NewObject(e.ctx);
    JS_SetGlobalObject(e.ctx, repl); // our reference passes to the context
    JSValue now = JS_GetGlobalObject(e.ctx);
    EXPECT_EQ(JS_VALUE_GET_PTR(now), JS_VALUE_GET_PTR(repl));
    JS_FreeValue(e.ctx, now);
    JS_SetGlobalObject(e.ctx, old); // the previous value is not released: balance both by hand
    // Replacing the global object released nothing, so the reference to repl that the context held
    // is ours again. Of the two references to old, the context keeps one and the other is freed
    // last.
    JS_FreeValue(e.ctx, repl);
    JS_FreeValue(e.ctx, old);
}
