#include "core/script/runtime/WrapperProtos.h"

#include "core/script/runtime/ScriptContext.h"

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

namespace {

// The table's prototype for binding, borrowed from the table (undefined: none).
JSValue protoFor(JSContext* ctx, const ScriptBinding* binding) {
    const WrapperProtoKeyFn fn = sKeyFn.load(std::memory_order_acquire);
    if (!fn)
        return JS_UNDEFINED;
    auto& t = tables();
    auto it = t.find(ctx);
    thread_local stringT key;
    if (it == t.end() || !fn(binding, key))
        return JS_UNDEFINED;
    Table& table = it->second;
    if (!JS_IsObject(table.lastProto) || !(key == table.lastKey)) {
        JSValue proto = JS_GetPropertyStr(ctx, table.table, key.c_str());
        if (!JS_IsObject(proto)) {
            JS_FreeValue(ctx, proto);
            return JS_UNDEFINED;
        }
        JS_FreeValue(ctx, table.lastProto);
        table.lastProto = proto;
        table.lastKey = key;
    }
    return table.lastProto;
}

// The wrapper newWrapperObject made last and its binding: applyWrapperProto has nothing to do for it.
thread_local const ScriptBinding* tMadeFor = nullptr;
thread_local void* tMadeObject = nullptr;

} // namespace

void applyWrapperProto(JSContext* ctx, const ScriptBinding* binding, JSValueConst wrapper) {
    if (binding == tMadeFor && JS_VALUE_GET_PTR(wrapper) == tMadeObject) {
        tMadeFor = nullptr;
        tMadeObject = nullptr;
        return;
    }
    JSValue proto = protoFor(ctx, binding);
    if (JS_IsObject(proto))
        JS_SetPrototype(ctx, wrapper, proto);
}

JSValue newWrapperObject(JSContext* ctx, unsigned classId, const ScriptBinding* binding) {
    JSValue proto = classId == 0 ? JS_UNDEFINED : protoFor(ctx, binding);
    if (!JS_IsObject(proto))
        return newObject(ctx, classId);
    assertMainThread();
    JSValue wrapper = JS_NewObjectProtoClass(ctx, proto, JSClassID(classId));
    if (!JS_IsException(wrapper)) {
        tMadeFor = binding;
        tMadeObject = JS_VALUE_GET_PTR(wrapper);
    }
    return wrapper;
}

} // namespace script
