/*
 * Wraps the JavaScript engine's C API for the script runtime: contexts and their side records,
 * values, properties, errors, calls and promise jobs. newContext hangs a record on the context and
 * files it by id in the thread's table; freeContext gives back what the record holds before the
 * engine frees the context. The job guard, the rejection list and the call depths are
 * thread-local, and the current-context stack lives in the thread's own record. When the outermost
 * ScriptCallIn of a context ends, it runs the pending jobs through tick, which then reports errors
 * and unhandled rejections.
 */
#include "core/script/runtime/ScriptContext.h"
#include "core/script/runtime/ScriptJobs.h"

#include "bx/debug.h"
#include "core/helper/Profiler.h"
#include "core/helper/ReferrenceObject.h"
#include "core/helper/ThreadData.h"
#include "core/script/runtime/CallStack.h"
#include "core/script/runtime/ScriptBinding.h"
#include "core/script/runtime/ScriptRejections.h"
#include "core/script/runtime/ScriptVar.h"
#include "core/script/runtime/WrapperProtos.h"
#include "scriptengine/ScriptEngine.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <utility>
#include <vector>

namespace script {

namespace {

// The calling thread's record and id, read once per thread (one TLS access on the call path).
struct ThreadCache {
    tovri::ThreadData* data = nullptr;
    int tid = 0;
};
thread_local ThreadCache tlsCache;

inline ThreadCache& cache() {
    ThreadCache& c = tlsCache;
    // The data pointer doubles as the filled flag, so the thread id is valid whenever data is set.
    if (!c.data) {
        c.data = tovri::ThreadData::get(0);
        c.tid = tovri::hf_getCurrentThreadID();
    }
    return c;
}

inline bool isMain(const ThreadCache& c) {
    return c.data->mMainThreadCount > 0 && c.data->mMainThreadID == c.tid;
}

// Formats into an exactly sized buffer: measured first, then written.
stringT formatText(const char* format, va_list args) {
    va_list measure;
    // vsnprintf uses up the argument list it is given, so the measuring pass runs on a copy and
    // args is still fresh for the writing pass.
    va_copy(measure, args);
    const int n = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // A formatting failure (negative) and an empty result both come back as an empty string.
    if (n <= 0)
        return stringT();
    // The measured length leaves out the terminator: "abc" measures 3, needs 4 bytes here, and the
    // string is then built from 3.
    std::vector<char> buf(size_t(n) + 1);
    vsnprintf(buf.data(), buf.size(), format, args);
    return stringT(buf.data(), unsigned(n));
}

JSValue makeError(JSContext* ctx, const stringT& message) {
    JSValue err = JS_NewError(ctx);
    if (JS_IsException(err))
        return err;
    // The new string's reference passes to the property. Leaving out the enumerable flag keeps
    // "message" out of property enumeration, as on the language's own errors.
    JS_DefinePropertyValueStr(ctx, err, "message", JS_NewStringLen(ctx, message.c_str(), message.size()),
                              JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE);
    return err;
}

} // namespace

tovri::ThreadData* threadData() {
    return cache().data;
}

bool isMainThread() {
    return isMain(cache());
}

void assertMainThread() {
    if (!isMainThread())
        bx::debugBreak();
}

// Runtimes and contexts.

JSRuntime* newRuntime() {
    return ScriptEngine::newRuntime();
}

JSRuntime* getRuntime(JSContext* ctx) {
    return ctx ? JS_GetRuntime(ctx) : nullptr;
}

void setMaxStack(JSRuntime* rt, size_t size) {
    JS_SetMaxStackSize(rt, size);
}

void freeRuntime(JSRuntime* rt) {
    assertMainThread();
    ScriptEngine::freeRuntime(rt);
}

// The record is reachable in two ways afterwards: contextData reads it from the opaque slot, and
// getContextPtr finds the context by id, but only on the thread that created it. Null when the
// engine cannot make a context; nothing is filed in that case.
JSContext* newContext(JSRuntime* rt) {
    assertMainThread();
    const int id = tovri::hf_getID() + 1;
    JSContext* ctx = JS_NewContext(rt);
    if (!ctx)
        return nullptr;
    auto* data = new ScriptContextData();
    data->id = id;
    data->context = ctx;
    data->thread = threadData();
    JS_SetContextOpaque(ctx, data);
    threadData()->contextTable[id] = ctx;
    return ctx;
}

namespace {
// Both values are owned references made by trackRejection. Whoever takes an entry out of the list
// takes over both and has to free them or pass them on.
struct Rejection {
    JSContext* ctx;
    JSValue promise;
    JSValue reason;
};
// The rejected promises of this thread's contexts that have no handler yet, in the order they were rejected.
thread_local std::vector<Rejection> tRejections;

// Takes the unhandled rejections of `ctx`, or of every context of `rt`, out of the list.
std::vector<Rejection> takeRejections(JSContext* ctx, JSRuntime* rt = nullptr) {
    std::vector<Rejection> taken;
    // Splits the list in one pass, keeping the order on both sides. From A1, B1, A2, taking
    // context A returns A1, A2 and slides B1 to the front; the erase then cuts off the leftover
    // tail. Nothing is freed here, since the references move with the copies.
    auto keep = tRejections.begin();
    for (auto& r : tRejections) {
        if (ctx ? r.ctx == ctx : JS_GetRuntime(r.ctx) == rt)
            taken.push_back(r);
        else
            *keep++ = r;
    }
    tRejections.erase(keep, tRejections.end());
    return taken;
}
} // namespace

// Order matters throughout: bindings, holders and cached values are released while the context and
// its record still exist, then the record is deleted, and the context goes last.
void freeContext(JSContext* ctx) {
    assertMainThread();
    if (!ctx)
        return;
    // Objects bound only through handlers are filed too: their handlers go while the context still runs.
    ScriptBinding::detachBindingFromContext(ctx);
    // These rejections are not reported. Their references are given back now because the list
    // would otherwise hold values and a context pointer beyond the context's life.
    for (Rejection& r : takeRejections(ctx)) {
        JS_FreeValue(ctx, r.promise);
        JS_FreeValue(ctx, r.reason);
    }
    ScriptContextData* data = contextData(ctx);
    auto& table = threadData()->contextTable;
    // A context without a record is treated like one missing from this thread's table: both break
    // into the debugger, and the teardown still continues.
    auto it = data ? table.find(data->id) : table.end();
    if (it == table.end())
        bx::debugBreak();
    else
        table.erase(it);
    if (data) {
        // Holders still keeping values give them back; from now on they are inert.
        ScriptVar::releaseHolders(data);
        JS_FreeValue(ctx, data->stylePrototype);
        JS_FreeValue(ctx, data->nodeListPrototype);
        JS_FreeValue(ctx, data->namedList);
        clearWrapperProtos(ctx);
        for (JSValue proto : data->retiredProtos)
            JS_FreeValue(ctx, proto);
        // Objects bound while the holders gave their values back leave the ring before it goes.
        ScriptBinding::detachBindingFromContext(ctx);
        for (auto& name : data->typeNames)
            JS_FreeValue(ctx, name.value);
        if (data->nameAtom != JS_ATOM_NULL)
            JS_FreeAtom(ctx, data->nameAtom);
        // Each pending import owns two values, and both are released.
        for (auto& pending : data->pendingImports) {
            JS_FreeValue(ctx, pending.second.first);
            JS_FreeValue(ctx, pending.second.second);
        }
        delete data;
    }
    // From here on contextData answers null for this context instead of the deleted record.
    JS_SetContextOpaque(ctx, nullptr);
    JS_FreeContext(ctx);
}

ScriptContextData* contextData(JSContext* ctx) {
    return ctx ? static_cast<ScriptContextData*>(JS_GetContextOpaque(ctx)) : nullptr;
}

int getStateIndex(JSContext* ctx) {
    ScriptContextData* data = contextData(ctx);
    return data ? data->id : -1;
}

JSContext* getContextPtr(int id) {
    // -1 is what getStateIndex answers for a context without a record, so that answer can be
    // passed straight back in and gives null.
    if (id == -1)
        return nullptr;
    auto& table = threadData()->contextTable;
    auto it = table.find(id);
    return it == table.end() ? nullptr : it->second;
}

void* contextUserData(JSContext* ctx) {
    ScriptContextData* data = contextData(ctx);
    return data ? data->userData : nullptr;
}

void setContextUserData(JSContext* ctx, void* userData) {
    if (ScriptContextData* data = contextData(ctx))
        data->userData = userData;
}

void newClassID(unsigned* id) {
    // JS_NewClassID allocates only when the variable it is given holds 0, so a zeroed local forces
    // a new id whatever the caller's variable held before.
    JSClassID cid = 0;
    JS_NewClassID(&cid);
    *id = cid;
}

// Current context.

void setCurrentContext(JSContext* ctx) {
    assertMainThread();
    tovri::ThreadData* data = threadData();
    // A context pushes and null pops, so each call with a context needs a later call with null.
    // The depth and the stack change together; a null with nothing to pop breaks into the debugger
    // and leaves both as they were.
    if (ctx) {
        data->contextStack.push_back(ctx);
        ++data->contextDepth;
        return;
    }
    if (data->contextDepth < 1 || data->contextStack.empty()) {
        bx::debugBreak();
        return;
    }
    --data->contextDepth;
    data->contextStack.pop_back();
}

JSContext* getCurrentContext() {
    tovri::ThreadData* data = threadData();
    return data->contextStack.empty() ? nullptr : data->contextStack.back();
}

// Remembers the thread's record so that the destructor pops from the same stack without another
// lookup. Unlike setCurrentContext, a null context is pushed too, and getCurrentContext then
// answers null inside the scope. Scopes must end in the reverse of the order they began, because
// the destructor pops the top entry without comparing it.
ScopeContext::ScopeContext(JSContext* ctx) {
    ThreadCache& c = cache();
    if (!isMain(c))
        bx::debugBreak();
    mData = c.data;
    mData->contextStack.push_back(ctx);
    ++mData->contextDepth;
}

ScopeContext::~ScopeContext() {
    if (mData->contextDepth < 1 || mData->contextStack.empty()) {
        bx::debugBreak();
        return;
    }
    --mData->contextDepth;
    mData->contextStack.pop_back();
}

// Making values.

JSValue newObject(JSContext* ctx, unsigned classId) {
    assertMainThread();
    return classId == 0 ? JS_NewObject(ctx) : JS_NewObjectClass(ctx, int(classId));
}

JSValue newArray(JSContext* ctx) {
    return JS_NewArray(ctx);
}

JSValue newArrayBufferCopy(JSContext* ctx, const unsigned char* bytes, size_t length) {
    return JS_NewArrayBufferCopy(ctx, bytes, length);
}

JSValue newFunction(JSContext* ctx, JSCFunctionMagic* fn, int magic) {
    // The engine stores every native function under one pointer type and picks the signature to
    // call by the kind given here, so JS_CFUNC_generic_magic has to match the real type of fn.
    return JS_NewCFunction2(ctx, reinterpret_cast<JSCFunction*>(reinterpret_cast<void (*)()>(fn)), "[c function]", 0,
                            JS_CFUNC_generic_magic, magic);
}

JSValue newInt32(JSContext* ctx, int v) {
    return JS_NewInt32(ctx, v);
}

JSValue newBool(JSContext* ctx, bool v) {
    return JS_NewBool(ctx, v);
}

JSValue newInt64(JSContext* ctx, long long v) {
    // Beyond 32 bits the value becomes a double, which is exact only up to 2^53: 9007199254740993
    // reaches script as 9007199254740992.
    if (v >= INT32_MIN && v <= INT32_MAX)
        return JS_NewInt32(ctx, int32_t(v));
    return __JS_NewFloat64(ctx, double(v));
}

JSValue newFloat64(JSContext* ctx, double x) {
    // Only an exact 32-bit integer (not -0.0) becomes an integer value; the range test keeps the cast defined.
    if (x >= -2147483648.0 && x <= 2147483647.0) {
        // The bits are compared because == would accept -0.0 as 0. For 3.5 the cast gives 3, whose
        // double differs, so it stays a double; 3.0 comes back identical and becomes the integer
        // 3. NaN already fails the range test.
        const int32_t i = int32_t(x);
        const double back = double(i);
        if (std::memcmp(&back, &x, sizeof(double)) == 0)
            return JS_NewInt32(ctx, i);
    }
    return __JS_NewFloat64(ctx, x);
}

JSValue newStringLen(JSContext* ctx, const char* text, size_t length) {
    if (!text)
        text = "";
    // A length of 0 asks for the text to be measured up to its terminator.
    if (length == 0)
        length = strlen(text);
    return JS_NewStringLen(ctx, text, length);
}

JSValue newJSON(JSContext* ctx, const char* text, size_t length) {
    if (!text)
        text = "";
    if (length == 0)
        length = strlen(text);
    // The parser needs a terminated buffer.
    stringT copy(text, unsigned(length));
    return JS_ParseJSON(ctx, copy.c_str(), length, "<input>");
}

// Testing values.

bool isNull(JSValueConst v) {
    return JS_IsNull(v);
}
bool isUndefined(JSValueConst v) {
    return JS_IsUndefined(v);
}
bool isNoneOrNil(JSValueConst v) {
    return JS_IsNull(v) || JS_IsUndefined(v);
}
bool isValid(JSValueConst v) {
    return !JS_IsNull(v) && !JS_IsUndefined(v) && !JS_IsUninitialized(v);
}
bool isObject(JSValueConst v) {
    return JS_IsObject(v);
}
bool isString(JSValueConst v) {
    return JS_IsString(v);
}
bool isBool(JSValueConst v) {
    return JS_IsBool(v);
}
bool isException(JSValueConst v) {
    return JS_IsException(v);
}
bool isNumber(JSValueConst v) {
    return JS_IsNumber(v);
}
bool isInteger(JSValueConst v) {
    // Decided by how the value is stored, not by its amount: a 3 held as a double does not count,
    // while a BigInt does.
    const int tag = JS_VALUE_GET_TAG(v);
    return tag == JS_TAG_INT || JS_IsBigInt(nullptr, v);
}
bool isError(JSContext* ctx, JSValueConst v) {
    return JS_IsError(ctx, v);
}
bool isFunction(JSContext* ctx, JSValueConst v) {
    // Compiled bytecode that has not been run yet also counts; it is the form eval takes.
    return JS_VALUE_GET_TAG(v) == JS_TAG_FUNCTION_BYTECODE || JS_IsFunction(ctx, v);
}
bool isArray(JSContext* ctx, JSValueConst v) {
    // JS_IsArray can also answer -1 for an exception, which counts as not an array here.
    return JS_IsArray(ctx, v) > 0;
}
bool isArrayBuffer(JSContext* ctx, JSValueConst v) {
    return JS_IsArrayBuffer(v);
}

bool isObjectTypeName(JSContext* ctx, JSValueConst v, const char* name) {
    if (!JS_IsObject(v))
        return false;
    // An ordinary property read, so an inherited "__name" counts as well and a getter would run.
    // The result is an owned reference and is freed after the comparison.
    JSValue n = JS_GetPropertyStr(ctx, v, "__name");
    const bool same = tostring(ctx, n) == stringT(name ? name : "");
    JS_FreeValue(ctx, n);
    return same;
}

bool isEqual(JSContext* ctx, JSValueConst a, JSValueConst b) {
    return JS_IsEqual(ctx, JS_DupValue(ctx, a), JS_DupValue(ctx, b));
}

// Converting values.

stringT tostring(JSContext* ctx, JSValueConst v) {
    size_t len = 0;
    const char* s = JS_ToCStringLen(ctx, &len, v);
    // Converting an object can run its script toString, which may throw. The caller then gets an
    // empty string and the exception stays pending.
    if (!s)
        return stringT();
    stringT r(s, unsigned(len));
    JS_FreeCString(ctx, s);
    return r;
}

bool tobool(JSContext* ctx, JSValueConst v) {
    return JS_ToBool(ctx, v) > 0;
}

int toint32(JSContext* ctx, JSValueConst v) {
    int32_t r = 0;
    // A failed conversion gives 0 and leaves its exception pending. NaN also converts to 0, so the
    // result alone does not tell the two apart. toint64 and tofloat64 treat failure in the same
    // way.
    if (JS_ToInt32(ctx, &r, v))
        return 0;
    return r;
}

unsigned touint32(JSContext* ctx, JSValueConst v) {
    // The signed conversion wraps modulo 2^32 and the cast restores the unsigned reading:
    // 4294967295 becomes -1 and then 4294967295 again.
    return unsigned(toint32(ctx, v));
}

long long toint64(JSContext* ctx, JSValueConst v) {
    int64_t r = 0;
    if (JS_ToInt64(ctx, &r, v))
        return 0;
    return r;
}

double tofloat64(JSContext* ctx, JSValueConst v) {
    double r = 0;
    if (JS_ToFloat64(ctx, &r, v))
        return 0;
    return r;
}

// Properties, globals, arrays and iteration.

JSValue getProperty(JSContext* ctx, JSValueConst obj, const char* name) {
    return JS_GetPropertyStr(ctx, obj, name ? name : "");
}

JSValue getProperty(JSContext* ctx, JSValueConst obj, int index) {
    return JS_GetPropertyUint32(ctx, obj, uint32_t(index));
}

bool setProperty(JSContext* ctx, JSValueConst obj, const char* name, const char* text) {
    return JS_SetPropertyStr(ctx, obj, name ? name : "", JS_NewString(ctx, text ? text : "")) != 0;
}

bool setProperty(JSContext* ctx, JSValueConst obj, const char* name, JSValue value) {
    // The engine takes over the reference to value even when the set fails, so the caller must not
    // free it afterwards.
    return JS_SetPropertyStr(ctx, obj, name ? name : "", value) != 0;
}

bool setProperty(JSContext* ctx, JSValueConst obj, int index, JSValue value) {
    return JS_SetPropertyUint32(ctx, obj, uint32_t(index), value) != 0;
}

bool defineProperty(JSContext* ctx, JSValueConst obj, const char* name, JSCFunctionMagic* getter,
                    JSCFunctionMagic* setter, int magic) {
    // An accessor that is not given stays undefined.
    JSValue g = JS_UNDEFINED, s = JS_UNDEFINED;
    if (getter)
        g = JS_NewCFunction2(ctx, reinterpret_cast<JSCFunction*>(reinterpret_cast<void (*)()>(getter)), "", 0,
                             JS_CFUNC_getter_magic, magic);
    if (setter)
        s = JS_NewCFunction2(ctx, reinterpret_cast<JSCFunction*>(reinterpret_cast<void (*)()>(setter)), "", 1,
                             JS_CFUNC_setter_magic, magic);
    JSAtom atom = JS_NewAtom(ctx, name ? name : "");
    // The definition takes over both function references, so only the atom is released here. Flags
    // of 0 make the property neither enumerable nor configurable.
    const int r = JS_DefinePropertyGetSet(ctx, obj, atom, g, s, 0);
    JS_FreeAtom(ctx, atom);
    return r > 0;
}

JSValue getGlobal(JSContext* ctx) {
    return JS_GetGlobalObject(ctx);
}

void setGlobal(JSContext* ctx, const char* name, JSValue value) {
    JSValue global = JS_GetGlobalObject(ctx);
    // The value's reference goes to the global object; only the reference to the global object
    // itself is released below.
    JS_SetPropertyStr(ctx, global, name ? name : "", value);
    JS_FreeValue(ctx, global);
}

unsigned getArrayLength(JSContext* ctx, JSValueConst v) {
    // Typed arrays and array-like objects give 0 as well, because only true arrays pass this test.
    if (!isArray(ctx, v))
        return 0;
    JSValue len = JS_GetPropertyStr(ctx, v, "length");
    const int n = toint32(ctx, len);
    JS_FreeValue(ctx, len);
    return unsigned(n);
}

unsigned char* getArrayBuffer(JSContext* ctx, size_t* size, JSValueConst v) {
    size_t dummy = 0;
    if (!size)
        size = &dummy;
    *size = 0;
    if (JS_IsArrayBuffer(v))
        return JS_GetArrayBuffer(ctx, size, v);
    if (JS_HasException(ctx))
        JS_FreeValue(ctx, JS_GetException(ctx));
    size_t offset = 0, length = 0, perElement = 0;
    JSValue buffer = JS_GetTypedArrayBuffer(ctx, v, &offset, &length, &perElement);
    if (JS_IsException(buffer))
        return nullptr;
    // The whole buffer under the view: its offset and length are not applied.
    uint8_t* data = JS_GetArrayBuffer(ctx, size, buffer);
    // This drops only the reference the lookup added. The returned pointer is borrowed: it stays
    // usable while the view keeps its buffer alive, and the caller must not free it.
    JS_FreeValue(ctx, buffer);
    return data;
}

namespace {

void freePropertyEnum(JSContext* ctx, JSPropertyEnum* tab, uint32_t len) {
    if (!tab)
        return;
    // The engine hands over one atom reference per name as well as the table itself, so both
    // levels have to be released.
    for (uint32_t i = 0; i < len; ++i)
        JS_FreeAtom(ctx, tab[i].atom);
    js_free(ctx, tab);
}

} // namespace

// A snapshot of an object's own enumerable string keys, taken by iterObject. iterNext moves pos
// through it and iterClose frees it. Keys added during the walk are not visited, and a key deleted
// meanwhile still comes up with whatever a read then gives.
struct ObjectIterator {
    JSPropertyEnum* tab = nullptr;
    uint32_t len = 0;
    uint32_t pos = 0;
};

ObjectIterator* iterObject(JSContext* ctx, JSValueConst obj) {
    JSPropertyEnum* tab = nullptr;
    uint32_t len = 0;
    if (!JS_IsObject(obj) || JS_GetOwnPropertyNames(ctx, &tab, &len, obj, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0)
        return nullptr;
    // The memory is only zeroed and no constructor runs. That suits these fields, whose defaults
    // are all zero; a member with a real constructor or a nonzero default would not be set up.
    auto* it = static_cast<ObjectIterator*>(js_mallocz(ctx, sizeof(ObjectIterator)));
    if (!it) {
        freePropertyEnum(ctx, tab, len);
        return nullptr;
    }
    it->tab = tab;
    it->len = len;
    return it;
}

bool iterNext(JSContext* ctx, ObjectIterator* it, JSValueConst obj, stringT& name, JSValue& value) {
    if (!it || it->pos >= it->len)
        return false;
    JSAtom atom = it->tab[it->pos++].atom;
    const char* s = JS_AtomToCString(ctx, atom);
    name = s ? s : "";
    JS_FreeCString(ctx, s);
    // The value is read now, not when the iterator was made, and the caller has to free it. A
    // getter that throws yields an exception value and the walk still answers true, so callers
    // should test for it.
    value = JS_GetProperty(ctx, obj, atom);
    return true;
}

void iterClose(JSContext* ctx, ObjectIterator* it) {
    if (!it)
        return;
    freePropertyEnum(ctx, it->tab, it->len);
    js_free(ctx, it);
}

// Native data and memory.

void* getUserData(JSContext* ctx, JSValueConst v, unsigned classId) {
    if (!JS_IsObject(v))
        return nullptr;
    // Class 0 goes through the raw getter, which has no class to compare. Any other id must equal
    // the object's own class exactly: an object of a descendant class gives null.
    return classId == 0 ? JS_GetOpaqueRaw(v) : JS_GetOpaque(v, classId);
}

void setObjectUserData(JSContext* ctx, JSValueConst v, void* data) {
    JS_SetOpaque(v, data);
}

void setObjectMeta(JSContext* ctx, JSValueConst v, unsigned classId) {
    JS_SetObjectClass(ctx, v, classId);
}

void setObjectMeta(JSContext* ctx, JSValueConst v, JSValueConst proto) {
    JS_SetPrototype(ctx, v, proto);
}

// The block comes zeroed from the allocator of the context's runtime, so it has to go back through
// memFree with a context of the same runtime.
void* memAlloc(JSContext* ctx, size_t size) {
    return js_mallocz(ctx, size);
}

void memFree(JSContext* ctx, void* p) {
    js_free(ctx, p);
}

JSValue dupval(JSContext* ctx, JSValueConst v) {
    return JS_DupValue(ctx, v);
}

void freeval(JSContext* ctx, JSValue v) {
    JS_FreeValue(ctx, v);
}

void freeval(JSRuntime* rt, JSValue v) {
    JS_FreeValueRT(rt, v);
}

// Errors.

JSValue error(JSContext* ctx, const char* format, ...) {
    // Only makes the error and returns it to the caller, who owns it; nothing is thrown or left
    // pending.
    va_list args;
    va_start(args, format);
    stringT text = formatText(format, args);
    va_end(args);
    return makeError(ctx, text);
}

namespace {

// An error made from the text and thrown (the failure to make one is returned as it is).
JSValue throwError(JSContext* ctx, const stringT& text) {
    JSValue err = makeError(ctx, text);
    if (JS_IsException(err))
        return err;
    return JS_Throw(ctx, err);
}

} // namespace

JSValue throwException(JSContext* ctx, JSValue value) {
    return JS_Throw(ctx, value);
}

JSValue throwException(JSContext* ctx, const char* format, ...) {
    va_list args;
    va_start(args, format);
    stringT text = formatText(format, args);
    va_end(args);
    return throwError(ctx, text);
}

JSValue throwException(const char* format, ...) {
    // Throws in the context on top of this thread's stack. With none there is nowhere to throw, so
    // JS_EXCEPTION is returned with no exception recorded.
    JSContext* ctx = getCurrentContext();
    if (!ctx) {
        bx::debugBreak();
        return JS_EXCEPTION;
    }
    va_list args;
    va_start(args, format);
    stringT text = formatText(format, args);
    va_end(args);
    return throwError(ctx, text);
}

JSValue throwTypeError(JSContext* ctx, const char* format, ...) {
    va_list args;
    va_start(args, format);
    stringT text = formatText(format, args);
    va_end(args);
    // The text is already formatted, so it goes in as an argument; used as the format itself, a
    // percent sign in the message would be interpreted again.
    return JS_ThrowTypeError(ctx, "%s", text.c_str());
}

JSValue getException(JSContext* ctx) {
    // Taking the exception also clears it, and the caller then owns it. Null stands for nothing
    // pending, but script can throw null too, which looks the same.
    if (!JS_HasException(ctx))
        return JS_NULL;
    return JS_GetException(ctx);
}

JSValue errorCheck(int results, CallStack& stack) {
    // Turns a native function's result count into what the engine expects: 1 or more hands over
    // stack.ret, 0 gives undefined, and a pending exception wins over either.
    if (!JS_HasException(stack.ctx) && results >= 1)
        return stack.ret;
    // A result that is not reported is dropped, not leaked.
    JS_FreeValue(stack.ctx, stack.ret);
    stack.ret = JS_UNDEFINED;
    if (!JS_HasException(stack.ctx))
        return JS_UNDEFINED;
    // Taking the exception and throwing it again leaves it pending and yields the exception marker
    // the engine needs as the return value.
    return JS_Throw(stack.ctx, JS_GetException(stack.ctx));
}

// Running script.

int call(JSValueConst fn, CallStack& stack) {
    assertMainThread();
    // The count is 1 even when the function threw. The failure shows as an exception value in
    // stack.ret and as a pending exception, which errorCheck tests first.
    stack.ret = JS_Call(stack.ctx, fn, stack.thisObj, stack.argc, stack.argv);
    return 1;
}

JSValue eval(JSContext* ctx, JSValue fn) {
    assertMainThread();
    // The engine consumes fn, so the caller must not use or free it afterwards.
    return JS_EvalFunction(ctx, fn);
}

namespace {
// Set while tick drains the job queue on this thread, so that a nested tick returns at once.
thread_local bool tCheckpoint = false;

} // namespace

void trackRejection(JSContext* ctx, JSValueConst promise, JSValueConst reason, bool handled) {
    if (!handled) {
        tRejections.push_back({ctx, JS_DupValue(ctx, promise), JS_DupValue(ctx, reason)});
        return;
    }
    // A handler was attached after the rejection, so the entry is withdrawn before it gets
    // reported. Promises are matched by object identity. One that was already reported is no
    // longer listed, and the call then changes nothing.
    for (auto it = tRejections.begin(); it != tRejections.end(); ++it) {
        if (it->ctx == ctx && JS_VALUE_GET_PTR(it->promise) == JS_VALUE_GET_PTR(promise)) {
            JS_FreeValue(ctx, it->promise);
            JS_FreeValue(ctx, it->reason);
            tRejections.erase(it);
            return;
        }
    }
}

void tick(JSRuntime* rt, float) {
    assertMainThread();
    // A job that calls back into the engine, which would run the jobs again, leaves them to this loop.
    if (tCheckpoint)
        return;
    tCheckpoint = true;
    TW_PROFILE_SCOPE("script::tick", "Promise");
    tovri::Profiler::enterScript();
    // The jobs of one tick are one script entry for the CPU-time limit, so an endless chain of resolved
    // promises ends there; past the limit the jobs left are dropped. Errors are reported once the entry
    // is over (the report runs the page's error handlers).
    std::vector<std::pair<JSContext*, JSValue>> errors;
    JS_BeginScriptEntry(rt);
    for (;;) {
        JSContext* jobCtx = nullptr;
        // The result is 0 when the queue is empty, negative when the job threw and positive when
        // it ran. A job that threw does not stop the loop; its error is kept for later and the
        // time check still follows.
        const int ran = JS_ExecutePendingJob(rt, &jobCtx);
        if (ran == 0 || !jobCtx)
            break;
        if (ran < 0)
            errors.emplace_back(jobCtx, JS_GetException(jobCtx));
        if (JS_CheckScriptEntryTime(jobCtx) < 0) {
            errors.emplace_back(jobCtx, JS_GetException(jobCtx));
            JS_DropPendingJobs(rt);
            break;
        }
    }
    JS_EndScriptEntry(rt);
    // Cleared before reporting, so that jobs queued by the error handlers can be run by a tick of
    // their own.
    tCheckpoint = false;
    for (auto& e : errors)
        reportError(e.first, e.second);
    // Rejections a job or script left without a handler; a report's handlers may reject more, left to the next.
    for (Rejection& r : takeRejections(nullptr, rt)) {
        // Only the promise is released here; the reason's reference goes on to reportError.
        JS_FreeValue(r.ctx, r.promise);
        reportError(r.ctx, r.reason);
    }
    tovri::Profiler::leaveScript();
}

void runMicrotasks(JSContext* ctx) {
    if (ctx)
        tick(JS_GetRuntime(ctx), 0);
}

namespace {
// The contexts of this thread with calls into their script that have not returned, and how many.
thread_local std::vector<std::pair<JSContext*, int>> tCallDepths;
} // namespace

ScriptCallIn::ScriptCallIn(JSContext* ctx) : mContext(ctx) {
    if (!ctx)
        return;
    // Counts the nesting per context. A first call makes an entry with 1, a call back into the
    // same context raises it to 2, and the inner destructor lowers it to 1 and stops there. Only
    // the outer one reaches 0 and runs the jobs.
    for (auto& d : tCallDepths)
        if (d.first == ctx) {
            ++d.second;
            return;
        }
    tCallDepths.emplace_back(ctx, 1);
}

ScriptCallIn::~ScriptCallIn() {
    if (!mContext)
        return;
    for (size_t i = 0; i < tCallDepths.size(); ++i) {
        if (tCallDepths[i].first != mContext)
            continue;
        if (--tCallDepths[i].second > 0)
            return;
        // The entry goes before the jobs run, because they may call into script and change this
        // list. Such a call starts again from 1, and no index is used after this point.
        tCallDepths.erase(tCallDepths.begin() + long(i));
        runMicrotasks(mContext);
        return;
    }
}

void setFunctionName(JSContext* ctx, JSValueConst fn, const char* name) {
    JS_SetFunctionName(ctx, fn, name ? name : "");
}

} // namespace script
