// The built-in page that answers every page text: its tree, its bytes against its source, and its script.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <quickjs.h>

#include "PageCompiler.h"
#include "core/helper/FbsUtil.h"
#include "core/html/window/H5WindowBuiltinPages.h"
#include "scriptengine/ScriptEngine.h"

namespace {

// The trailing slash lets callers append a path that starts with "src/". The directory comes from
// a compile definition, so the files are found whatever folder the test runs in.
const std::string kRepo = std::string(TW_TEST_SOURCE_DIR) + "/../../../";

// Copies the bytes out, because the stream is released on return. A null stream is reported as a
// failure and gives an empty vector; a fatal ASSERT is not possible in a function that returns a
// value.
std::vector<uint8_t> builtinPage() {
    tovri::ObjectPtr<tovri::DataStream> s = tovri::FbsUtil::shared()->parseHTML("<html></html>", -1);
    EXPECT_TRUE(s);
    return s ? std::vector<uint8_t>(s->data(), s->data() + s->size()) : std::vector<uint8_t>();
}

TEST(BuiltinPage, EveryTextGetsAFreshCopyThatVerifies) {
    // Three different inputs must give the same page: markup, a null pointer with length 0, and
    // the compiled page itself.
    const std::vector<uint8_t> page = builtinPage();
    EXPECT_TRUE(tfbs::verifyPage(page.data(), page.size()));
    tovri::ObjectPtr<tovri::DataStream> a = tovri::FbsUtil::shared()->parseHTML(nullptr, 0);
    tovri::ObjectPtr<tovri::DataStream> b =
        tovri::FbsUtil::shared()->parseHTML(reinterpret_cast<const char*>(page.data()), int(page.size()));
    ASSERT_TRUE(a && b);
    // Both streams are alive here, so different addresses prove two objects with two buffers and
    // not one address used twice.
    EXPECT_NE(a.get(), b.get());
    EXPECT_NE(a->data(), b->data());
    EXPECT_EQ(std::vector<uint8_t>(b->data(), b->data() + b->size()), page);
}

// The committed bytes are what the page compiler makes of the source (see FbsUtilBuiltinPage.cpp).
TEST(BuiltinPage, BytesAreTheCompiledSource) {
    // Binary mode hands the compiler the file's exact bytes, line ends included, since the output
    // is compared byte for byte.
    std::ifstream in(kRepo + "src/core/helper/BuiltinPage.html", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An unreadable file also gives an empty string, so the test stops here and does not compile
    // nothing.
    ASSERT_FALSE(text.empty());
    std::vector<uint8_t> out;
    tfbs::PageDiagnostic d;
    ASSERT_TRUE(tfbs::compilePage("src/core/helper/BuiltinPage.html", text, {}, out, &d)) << d.message;
    EXPECT_EQ(out, builtinPage()) << "regenerate src/core/helper/FbsUtilBuiltinPage.cpp";
}

// Acts as console.log and keeps the first argument in the global loggedText. JS_SetPropertyStr
// takes over the value it is given, so the borrowed argument is duplicated first.
JSValue captureLog(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    JSValue g = JS_GetGlobalObject(ctx);
    JS_SetPropertyStr(ctx, g, "loggedText", argc ? JS_DupValue(ctx, argv[0]) : JS_UNDEFINED);
    JS_FreeValue(ctx, g);
    return JS_UNDEFINED;
}

// Answers any id with searchElement and notes the requested id on it as askedId. The reference
// from JS_GetPropertyStr passes to the caller, so el is not freed here.
JSValue getElementById(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    JSValue g = JS_GetGlobalObject(ctx);
    JSValue el = JS_GetPropertyStr(ctx, g, "searchElement");
    if (argc)
        JS_SetPropertyStr(ctx, el, "askedId", JS_DupValue(ctx, argv[0]));
    JS_FreeValue(ctx, g);
    return el;
}

// Reads a property as text. One that was never set reads "undefined", which the script test uses
// to show that nothing was written; a failed conversion reads as empty.
std::string prop(JSContext* ctx, JSValueConst obj, const char* name) {
    JSValue v = JS_GetPropertyStr(ctx, obj, name);
    const char* s = JS_ToCString(ctx, v);
    std::string r = s ? s : "";
    JS_FreeCString(ctx, s);
    JS_FreeValue(ctx, v);
    return r;
}

// The script loads in the engine; without a search list it does nothing, with one it fills the list element and
// logs the same text.
TEST(BuiltinPage, ScriptShowsTheSearchList) {
    const std::vector<uint8_t> page = builtinPage();
    const std::string bytes(page.begin(), page.end());
    const size_t marker = bytes.find("QJBC");
    ASSERT_NE(marker, std::string::npos);
    // The container is the last vector of the buffer: its length is the u32 before it.
    uint32_t length = 0;
    // Copied with memcpy because the offset may not be aligned. With the marker at 100, the length
    // is read from bytes 96 to 99.
    memcpy(&length, page.data() + marker - 4, 4);
    ASSERT_LE(marker + length, page.size());

    // A new runtime for each pass keeps the globals and the element of one pass out of the other.
    for (bool withList : {false, true}) {
        JSRuntime* rt = script::ScriptEngine::newRuntime();
        JSContext* ctx = script::ScriptEngine::newContext(rt);
        JSValue g = JS_GetGlobalObject(ctx);
        JSValue console = JS_NewObject(ctx);
        JS_SetPropertyStr(ctx, console, "log", JS_NewCFunction(ctx, captureLog, "log", 1));
        JS_SetPropertyStr(ctx, g, "console", console);
        JSValue document = JS_NewObject(ctx);
        JS_SetPropertyStr(ctx, document, "getElementById", JS_NewCFunction(ctx, getElementById, "getElementById", 1));
        JS_SetPropertyStr(ctx, g, "document", document);
        JSValue el = JS_NewObject(ctx);
        // The global takes over one reference; the test keeps its own to read el after the call
        // and frees it below.
        JS_SetPropertyStr(ctx, g, "searchElement", JS_DupValue(ctx, el));
        if (withList) {
            JSValue list = JS_NewArray(ctx);
            JS_SetPropertyUint32(ctx, list, 0, JS_NewString(ctx, "/a/tfbs"));
            JS_SetPropertyUint32(ctx, list, 1, JS_NewString(ctx, "/b"));
            JS_SetPropertyStr(ctx, g, "tfbsSearchList", list);
        }
        JSValue fn = JS_LoadBuffer(ctx, "<prebuilt>", page.data() + marker, length);
        ASSERT_FALSE(JS_IsException(fn));
        JSValue r = JS_Call(ctx, fn, JS_UNDEFINED, 0, nullptr);
        EXPECT_FALSE(JS_IsException(r));
        // Each list entry is followed by a break, so "/a/tfbs" and "/b" give two breaks, the last
        // one before the closing tag.
        const std::string text = withList ? "<text>/a/tfbs<br/>/b<br/></text>" : "";
        EXPECT_EQ(prop(ctx, el, "innerHTML"), withList ? text : "undefined");
        EXPECT_EQ(prop(ctx, el, "askedId"), withList ? "searchList" : "undefined");
        EXPECT_EQ(prop(ctx, g, "loggedText"), withList ? text : "undefined");
        // The values go before their context, and the context before its runtime.
        JS_FreeValue(ctx, r);
        JS_FreeValue(ctx, fn);
        JS_FreeValue(ctx, el);
        JS_FreeValue(ctx, g);
        JS_FreeContext(ctx);
        script::ScriptEngine::freeRuntime(rt);
    }
}

} // namespace

namespace {

// The window's blank and not-found pages are what the page compiler makes of their sources.
TEST(WindowBuiltinPages, BytesAreTheCompiledSources) {
    struct Case {
        const char* source;
        const uint8_t* bytes;
        size_t size;
    } cases[] = {{"src/core/html/window/BlankPage.html", tovri::kBlankPage, tovri::kBlankPageSize},
                 {"src/core/html/window/NotFoundPage.html", tovri::kNotFoundPage, tovri::kNotFoundPageSize}};
    // The messages name the source, since both pages run through the same checks.
    for (const Case& c : cases) {
        std::ifstream in(kRepo + c.source, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(text.empty()) << c.source;
        std::vector<uint8_t> out;
        tfbs::PageDiagnostic d;
        ASSERT_TRUE(tfbs::compilePage(c.source, text, {}, out, &d)) << d.message;
        EXPECT_EQ(out, std::vector<uint8_t>(c.bytes, c.bytes + c.size))
            << "regenerate with scripts/gen-builtin-pages.sh";
        EXPECT_TRUE(tfbs::verifyPage(c.bytes, c.size)) << c.source;
    }
}

} // namespace
