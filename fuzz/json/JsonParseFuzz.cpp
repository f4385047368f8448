// libFuzzer harness for the script runtime's JSON reader. Each input is read as JSON text twice: by JSON.parse's
// reader and by the extended reader, which takes a superset of the syntax but reads numbers by the general number
// reader. A text the first accepts must give the same value from both (numbers to the bit, -0 kept, keys in order),
// and writing it must give a text that reads back to the same writing.
#include "JsonParseFuzz.h"

#include "scriptengine/ScriptEngine.h"

#include <quickjs.h>

#include <cstring>
#include <string>

namespace {

std::string exceptionText(JSContext* ctx) {
    JSValue e = JS_GetException(ctx);
    const char* s = JS_ToCString(ctx, e);
    std::string r = s ? s : "<null>";
    JS_FreeCString(ctx, s);
    JS_FreeValue(ctx, e);
    return r;
}

void freeNames(JSContext* ctx, JSPropertyEnum* tab, uint32_t n) {
    for (uint32_t i = 0; tab && i < n; ++i)
        JS_FreeAtom(ctx, tab[i].atom);
    js_free(ctx, tab);
}

bool same(JSContext* ctx, JSValueConst a, JSValueConst b, int depth) {
    if (depth > 4000)
        return false;
    const bool aNumber = JS_IsNumber(a), bNumber = JS_IsNumber(b);
    if (aNumber || bNumber) {
        double x = 0, y = 0;
        if (!aNumber || !bNumber || JS_ToFloat64(ctx, &x, a) || JS_ToFloat64(ctx, &y, b))
            return false;
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    if (JS_VALUE_GET_TAG(a) != JS_VALUE_GET_TAG(b))
        return false;
    if (JS_IsString(a)) {
        size_t n = 0, m = 0;
        const char* s = JS_ToCStringLen(ctx, &n, a);
        const char* t = JS_ToCStringLen(ctx, &m, b);
        const bool equal = s && t && n == m && std::memcmp(s, t, n) == 0;
        JS_FreeCString(ctx, s);
        JS_FreeCString(ctx, t);
        return equal;
    }
    if (!JS_IsObject(a))
        return JS_StrictEq(ctx, a, b);
    JSPropertyEnum *pa = nullptr, *pb = nullptr;
    uint32_t na = 0, nb = 0;
    bool equal = JS_GetOwnPropertyNames(ctx, &pa, &na, a, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) == 0 &&
                 JS_GetOwnPropertyNames(ctx, &pb, &nb, b, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) == 0 && na == nb;
    for (uint32_t i = 0; equal && i < na; ++i) {
        equal = pa[i].atom == pb[i].atom;
        if (!equal)
            break;
        JSValue va = JS_GetProperty(ctx, a, pa[i].atom);
        JSValue vb = JS_GetProperty(ctx, b, pb[i].atom);
        equal = same(ctx, va, vb, depth + 1);
        JS_FreeValue(ctx, va);
        JS_FreeValue(ctx, vb);
    }
    freeNames(ctx, pa, na);
    freeNames(ctx, pb, nb);
    return equal && JS_IsArray(ctx, a) == JS_IsArray(ctx, b);
}

std::string written(JSContext* ctx, JSValueConst v) {
    JSValue text = JS_JSONStringify(ctx, v, JS_UNDEFINED, JS_UNDEFINED);
    if (JS_IsException(text))
        return "error: " + exceptionText(ctx);
    size_t n = 0;
    const char* s = JS_ToCStringLen(ctx, &n, text);
    std::string r = s ? std::string(s, n) : "<null>";
    JS_FreeCString(ctx, s);
    JS_FreeValue(ctx, text);
    return r;
}

} // namespace

namespace jsonfuzz {

std::string check(const uint8_t* data, size_t size) {
    // The readers take a text ended by a zero byte, as JSON.parse hands them.
    const std::string text(reinterpret_cast<const char*>(data), size);
    JSRuntime* rt = script::ScriptEngine::newRuntime();
    JSContext* ctx = script::ScriptEngine::newContext(rt);
    std::string answer;
    JSValue strict = JS_ParseJSON(ctx, text.c_str(), text.size(), "fuzz");
    if (JS_IsException(strict)) {
        answer = "refused: " + exceptionText(ctx);
    } else {
        JSValue extended = JS_ParseJSON2(ctx, text.c_str(), text.size(), "fuzz", JS_PARSE_JSON_EXT);
        if (JS_IsException(extended)) {
            // Only a stack too deep for the extended reader's larger frames may refuse what the plain one took.
            answer = "extended refused: " + exceptionText(ctx);
        } else if (!same(ctx, strict, extended, 0)) {
            answer = "mismatch";
        } else {
            const std::string out = written(ctx, strict);
            JSValue back = JS_ParseJSON(ctx, out.c_str(), out.size(), "fuzz");
            if (JS_IsException(back))
                answer = out.rfind("error: ", 0) == 0 ? out : "unreadable writing: " + exceptionText(ctx);
            else
                answer = written(ctx, back) == out ? "read: " + out.substr(0, 60) : "unstable writing";
            JS_FreeValue(ctx, back);
        }
        JS_FreeValue(ctx, extended);
    }
    JS_FreeValue(ctx, strict);
    JS_FreeContext(ctx);
    script::ScriptEngine::freeRuntime(rt);
    return answer;
}

bool isFault(const std::string& answer) {
    return answer == "mismatch" || answer == "unstable writing" || answer.rfind("unreadable writing", 0) == 0 ||
           (answer.rfind("extended refused: ", 0) == 0 && answer.find("stack overflow") == std::string::npos);
}

} // namespace jsonfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (jsonfuzz::isFault(jsonfuzz::check(data, size)))
        __builtin_trap();
    return 0;
}
