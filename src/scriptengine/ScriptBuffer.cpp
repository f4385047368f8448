/*
 * Brings script bytes into the "QJBC" container form and hands them to the QuickJS context. A
 * buffer already in that form goes straight through, a legacy one is converted, and anything else
 * is either evaluated as source, where the context allows it, or passed to the compiled-page
 * utility. Exceptions are taken from the context and reported here, while the caller still
 * receives the exception marker.
 */
#include "scriptengine/ScriptBuffer.h"

#include "bx/debug.h"
#include "core/helper/FbsUtil.h"
#include "core/helper/Log.h"
#include "core/helper/ThreadData.h"

#include <algorithm>
#include <cstring>
#include <string>

extern "C" int JS_GetSourceCompile(JSContext* ctx);

namespace script {
namespace {

bool isContainer(const void* buf, size_t len) {
    return buf && len >= 4 && std::memcmp(buf, "QJBC", 4) == 0;
}

// Without run-time compilation the compiled-page utility is where a compiler would answer.
tovri::ObjectPtr<tovri::BinaryData> compileOnTheFly(const char* text, size_t len) {
    return tovri::FbsUtil::shared()->parseJS(text, len > 0x7FFFFFFF ? 0x7FFFFFFF : int(len));
}

// Runs the source text kept in data[0] as global code.
JSValue runKeptSource(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValue* data) {
    // data[0] is the source and data[1] the file name, as stored by doSource. An exception is not
    // reported here but returned, so it reaches the script that called the function.
    size_t length = 0;
    const char* text = JS_ToCStringLen(ctx, &length, data[0]);
    if (!text)
        return JS_EXCEPTION;
    JSValue name = data[1];
    const char* file = JS_ToCString(ctx, name);
    JSValue r = JS_Eval(ctx, text, length, file ? file : "", JS_EVAL_TYPE_GLOBAL);
    JS_FreeCString(ctx, file);
    JS_FreeCString(ctx, text);
    return r;
}

// Source text where the context compiles source: run now, or (loadOnly) a function that runs it when called.
JSValue doSource(JSContext* ctx, const char* buf, size_t len, const char* name, bool loadOnly) {
    if (!loadOnly) {
        std::string text(buf, len); // the parser wants a terminated text
        JSValue r = JS_Eval(ctx, text.c_str(), text.size(), name, JS_EVAL_TYPE_GLOBAL);
        // JS_GetException clears the pending error and hands its value to reportError. What is
        // returned is only the marker.
        if (JS_IsException(r))
            reportError(ctx, JS_GetException(ctx));
        return r;
    }
    JSValue data[2] = {JS_NewStringLen(ctx, buf, len), JS_NewString(ctx, name)};
    JSValue fn = JS_NewCFunctionData(ctx, &runKeptSource, 0, 0, 2, data);
    // JS_NewCFunctionData takes its own references to both values, so the ones made here must be
    // dropped or they would leak.
    JS_FreeValue(ctx, data[0]);
    JS_FreeValue(ctx, data[1]);
    return fn;
}

} // namespace

tovri::ObjectPtr<tovri::BinaryData> fixPrebuiltFor040(const void* buf, size_t len) {
    const auto* bytes = static_cast<const uint8_t*>(buf);
    // A buffer of just the four magic bytes is refused, since nothing would be left to copy. With
    // 12 bytes, the copy holds the last 8 and the first 4 of those become "QJBC".
    if (!bytes || len <= 4 || std::memcmp(bytes, "TOV2", 4) != 0)
        return nullptr;
    tovri::ObjectPtr<tovri::BinaryData> copy(new tovri::BinaryData());
    copy->setData(bytes + 4, unsigned(len - 4), false);
    // the copy may be shorter than the magic
    std::memcpy(copy->getData(), "QJBC", std::min<size_t>(4, copy->getLength()));
    return copy;
}

std::string bufferDisplayName(const char* name) {
    std::string n = name ? name : "";
    if (n.find(".html?line=") == std::string::npos)
        return n;
    // For "index.html?line=12&tag=script", q is 10, start is 16 and amp is 18, so the two
    // characters "12" follow the colon. Without an '&' the rest of the name is taken.
    const size_t q = n.find("?line=");
    const size_t start = q + 6;
    const size_t amp = n.find('&', start);
    return n.substr(0, q) + ":" + n.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
}

JSValue doBuffer(JSContext* ctx, const char* buf, size_t len, const char* name, bool loadOnly) {
    if (!tovri::hf_isMainThread())
        bx::debugBreak();
    if (!name)
        name = "";

    // Owns the converted bytes that the plain pointer below may refer to, so it has to live until
    // the engine call has returned.
    tovri::ObjectPtr<tovri::BinaryData> converted;
    const char* bytes = buf;
    size_t length = len;
    if (!isContainer(buf, len)) {
        // The legacy form is tried before source, so that such a container is never evaluated as
        // text.
        converted = fixPrebuiltFor040(buf, len);
        if (!converted && buf && JS_GetSourceCompile(ctx))
            return doSource(ctx, buf, len, name, loadOnly);
        if (!converted) {
            converted = compileOnTheFly(buf, len);
            if (!converted || converted->getLength() == 0) {
                tovri::log::logV(ctx, tovri::LG_Engine, tovri::LL_Log, "compile code[%s] onthefly failed!", name);
                return JS_UNDEFINED;
            }
        }
        bytes = converted->getChars();
        length = converted->getLength();
        // Also catches a legacy copy too short to hold the whole magic, which ends as undefined
        // without a log line.
        if (!isContainer(bytes, length))
            return JS_UNDEFINED;
    }

    JSValue result = loadOnly ? JS_LoadBuffer(ctx, name, bytes, length) : JS_EvalBuffer(ctx, name, bytes, length);
    if (JS_IsException(result)) {
        reportError(ctx, JS_GetException(ctx));
        tovri::log::logV(ctx, tovri::LG_Script, tovri::LL_Error, "[jserr] %s: %s",
                         loadOnly ? "LoadBufferError " : "EvalBufferError ", bufferDisplayName(name).c_str());
    }
    return result;
}

} // namespace script
