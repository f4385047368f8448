#include "core/script/runtime/WrapperProtos.h"

#include <atomic>
#include <unordered_map>

namespace script {

namespace {

std::atomic<WrapperProtoKeyFn> sKeyFn{nullptr};

// Contexts live on their view's thread: each thread keeps the tables of its own.
std::unordered_map<JSContext*, JSValue>& tables() {
    thread_local std::unordered_map<JSContext*, JSValue> t;
    return t;
}

} // namespace

void setWrapperProtoKeyFn(WrapperProtoKeyFn fn) {
    sKeyFn.store(fn, std::memory_order_release);
}

void setWrapperProtos(JSContext* ctx, JSValue table) {
    clearWrapperProtos(ctx);
    if (JS_IsObject(table))
        tables()[ctx] = table;
    else
        JS_FreeValue(ctx, table);
}

void clearWrapperProtos(JSContext* ctx) {
    auto& t = tables();
    auto it = t.find(ctx);
    if (it == t.end())
        return;
    JS_FreeValue(ctx, it->second);
    t.erase(it);
}

void applyWrapperProto(JSContext* ctx, const ScriptBinding* binding, JSValueConst wrapper) {
    const WrapperProtoKeyFn fn = sKeyFn.load(std::memory_order_acquire);
    if (!fn)
        return;
    auto& t = tables();
    auto it = t.find(ctx);
    stringT key;
    if (it == t.end() || !fn(binding, key))
        return;
    JSValue proto = JS_GetPropertyStr(ctx, it->second, key.c_str());
    if (JS_IsObject(proto))
        JS_SetPrototype(ctx, wrapper, proto);
    JS_FreeValue(ctx, proto);
}

} // namespace script
