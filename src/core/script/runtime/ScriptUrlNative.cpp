/*
 * Parses, edits and serialises web addresses and form lists for script, choosing the operation by
 * the number in the first argument. Script text is copied into std::string by textOf, handled by
 * WebUrl, and returned through str, with lengths passed explicitly so embedded zero characters
 * survive both copies. Nothing is kept between calls: an edit parses the given href again and
 * answers the complete parts, not just the changed one.
 */
#include "core/script/runtime/ScriptUrlNative.h"

#include "core/helper/WebUrl.h"

#include <string>

namespace script {

namespace {

// On false the engine's conversion exception is already pending and out is untouched, so callers
// just return JS_EXCEPTION.
bool textOf(JSContext* ctx, JSValueConst v, std::string& out) {
    size_t len = 0;
    const char* s = JS_ToCStringLen(ctx, &len, v);
    if (!s)
        return false;
    out.assign(s, len);
    JS_FreeCString(ctx, s);
    return true;
}

JSValue str(JSContext* ctx, const std::string& s) {
    return JS_NewStringLen(ctx, s.data(), s.size());
}

// The array carries positions only, href at 0 through query at 11, so inserting or reordering an
// entry shifts what the script reads at the later indices.
JSValue partsOf(JSContext* ctx, const tovri::WebUrl& url) {
    const std::string parts[] = {url.href(),     url.origin(), url.protocol(), url.username(),
                                 url.password(), url.host(),   url.hostname(), url.port(),
                                 url.pathname(), url.search(), url.hash(),     url.query()};
    JSValue array = JS_NewArray(ctx);
    for (uint32_t i = 0; i < sizeof(parts) / sizeof(parts[0]); ++i)
        JS_SetPropertyUint32(ctx, array, i, str(ctx, parts[i]));
    return array;
}

} // namespace

JSValue hf_urlNative(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    int32_t op = -1;
    if (argc < 2 || JS_ToInt32(ctx, &op, argv[0]) < 0)
        return JS_ThrowTypeError(ctx, "URL: bad call");
    std::string a;
    // Operation 3 takes an array here; converting it to text would join its elements and lose the
    // pair boundaries.
    if (op != 3 && !textOf(ctx, argv[1], a))
        return JS_EXCEPTION;
    switch (op) {
    case 0: {
        tovri::WebUrl url;
        bool ok;
        // Only undefined counts as no base; a null base is converted and parsed as the text
        // "null".
        if (argc > 2 && !JS_IsUndefined(argv[2])) {
            std::string base;
            if (!textOf(ctx, argv[2], base))
                return JS_EXCEPTION;
            ok = tovri::WebUrl::parse(a, base, url);
        } else {
            ok = tovri::WebUrl::parse(a, nullptr, url);
        }
        return ok ? partsOf(ctx, url) : JS_NULL;
    }
    case 1: {
        std::string part, value;
        tovri::WebUrl url;
        if (argc < 4 || !textOf(ctx, argv[2], part) || !textOf(ctx, argv[3], value))
            return JS_EXCEPTION;
        if (!tovri::WebUrl::parse(a, nullptr, url))
            return JS_ThrowTypeError(ctx, "URL: bad address");
        // A part name that matches no branch changes nothing, and the parts of the parsed href are
        // returned as they are.
        if (part == "protocol")
            url.setProtocol(value);
        else if (part == "username")
            url.setUsername(value);
        else if (part == "password")
            url.setPassword(value);
        else if (part == "host")
            url.setHost(value);
        else if (part == "hostname")
            url.setHostname(value);
        else if (part == "port")
            url.setPort(value);
        else if (part == "pathname")
            url.setPathname(value);
        else if (part == "search")
            url.setSearch(value);
        else if (part == "hash")
            url.setHash(value);
        else if (part == "query")
            url.setEncodedQuery(value);
        return partsOf(ctx, url);
    }
    case 2: {
        const tovri::WebUrl::Params params = tovri::WebUrl::parseForm(a);
        JSValue array = JS_NewArray(ctx);
        uint32_t i = 0;
        // Pairs are flattened in list order: a=1 and b=2 give ["a", "1", "b", "2"].
        for (const auto& [name, value] : params) {
            JS_SetPropertyUint32(ctx, array, i++, str(ctx, name));
            JS_SetPropertyUint32(ctx, array, i++, str(ctx, value));
        }
        return array;
    }
    case 3: {
        tovri::WebUrl::Params params;
        JSValue lengthValue = JS_GetPropertyStr(ctx, argv[1], "length");
        uint32_t length = 0;
        const int rc = JS_ToUint32(ctx, &length, lengthValue);
        JS_FreeValue(ctx, lengthValue);
        if (rc < 0)
            return JS_EXCEPTION;
        // Testing i + 1 keeps an empty array out of the loop and ignores a trailing name without a
        // value: length 5 reads indices 0 to 3.
        for (uint32_t i = 0; i + 1 < length; i += 2) {
            std::string name, value;
            JSValue n = JS_GetPropertyUint32(ctx, argv[1], i);
            JSValue v = JS_GetPropertyUint32(ctx, argv[1], i + 1);
            // A failed name skips the value's conversion, and both values are freed before ok is
            // tested so the error return leaks neither.
            const bool ok = textOf(ctx, n, name) && textOf(ctx, v, value);
            JS_FreeValue(ctx, n);
            JS_FreeValue(ctx, v);
            if (!ok)
                return JS_EXCEPTION;
            params.emplace_back(std::move(name), std::move(value));
        }
        return str(ctx, tovri::WebUrl::serializeForm(params));
    }
    default:
        return JS_ThrowTypeError(ctx, "URL: bad call");
    }
}

} // namespace script
