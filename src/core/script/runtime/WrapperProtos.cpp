#include "core/script/runtime/WrapperProtos.h"

#include <atomic>
#include <unordered_map>

namespace script {

namespace {

std::atomic<WrapperProtoKeyFn> sKeyFn{nullptr};

// A context's table, and the prototype found last with its key: wrappers made in a row are mostly of one tag.
struct Table {
    JSValue table = JS_UNDEFINED;
    stringT lastKey;
    JSValue lastProto = JS_UNDEFINED;
};

void release(JSContext* ctx, Table& t) {
    JS_FreeValue(ctx, t.table);
    JS_FreeValue(ctx, t.lastProto);
}

// Contexts live on their view's thread: each thread keeps the tables of its own.
std::unordered_map<JSContext*, Table>& tables() {
    thread_local std::unordered_map<JSContext*, Table> t;
    return t;
}

} // namespace

void setWrapperProtoKeyFn(WrapperProtoKeyFn fn) {
    sKeyFn.store(fn, std::memory_order_release);
}

void setWrapperProtos(JSContext* ctx, JSValue table) {
    clearWrapperProtos(ctx);
    if (JS_IsObject(table))
        tables()[ctx].table = table;
    else
        JS_FreeValue(ctx, table);
}

void clearWrapperProtos(JSContext* ctx) {
    auto& t = tables();
    auto it = t.find(ctx);
    if (it == t.end())
        return;
    release(ctx, it->second);
    t.erase(it);
}

void applyWrapperProto(JSContext* ctx, const ScriptBinding* binding, JSValueConst wrapper) {
    const WrapperProtoKeyFn fn = sKeyFn.load(std::memory_order_acquire);
    if (!fn)
        return;
    auto& t = tables();
    auto it = t.find(ctx);
    thread_local stringT key;
    if (it == t.end() || !fn(binding, key))
        return;
    Table& table = it->second;
    if (!JS_IsObject(table.lastProto) || !(key == table.lastKey)) {
        JSValue proto = JS_GetPropertyStr(ctx, table.table, key.c_str());
        if (!JS_IsObject(proto)) {
            JS_FreeValue(ctx, proto);
            return;
        }
        JS_FreeValue(ctx, table.lastProto);
        table.lastProto = proto;
        table.lastKey = key;
    }
    JS_SetPrototype(ctx, wrapper, table.lastProto);
}

} // namespace script
