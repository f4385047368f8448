#pragma once
// The script runtime's way into the engine: runtimes and contexts with their ids and records, the
// per-thread context table and current-context stack, values, conversions and errors. Everything here
// belongs to the thread that created the context.

#include "common/private/stringT.h"

#include <quickjs.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <map>
#include <memory>
#include <vector>

namespace tovri {
class ThreadData;
class H5Window;
}

namespace script {

class CallStack;
class ScriptVar;
struct PageModules;

using stringT = tinystl::stringT<Qallocator>;

// A link of the ring of objects bound to wrappers of one context (see ScriptBinding): the context's record holds
// the ring's head, each bound object its own link. A copy is unlinked.
struct BindingLink {
    BindingLink* prev = nullptr;
    BindingLink* next = nullptr;
    BindingLink() = default;
    BindingLink(const BindingLink&) {}
    BindingLink& operator=(const BindingLink&) { return *this; }
    bool linked() const { return next != nullptr; }
};

// The record of a context, kept as its opaque pointer.
struct ScriptContextData {
    int id = -1;
    void* userData = nullptr;
    // The page window whose global object this context has (null for a context without a window); the
    // window members reach their window through it.
    tovri::H5Window* window = nullptr;
    // The console's trace switch of this context's page.
    bool consoleTrace = false;
    JSValue stylePrototype = JS_UNDEFINED;
    // The prototype of the lists childNodes answers (the global NodeList's).
    JSValue nodeListPrototype = JS_UNDEFINED;
    // The built-ins' function that answers the window's named property of several elements: name -> a live
    // HTMLCollection, the same one for a name each time.
    JSValue namedList = JS_UNDEFINED;
    // Prototypes by class name, borrowed from the engine's class table.
    std::map<stringT, JSValue> classProtos;
    // Prototypes of classes removed again, kept until the context goes so that classProtos stays valid.
    std::vector<JSValue> retiredProtos;
    // The resolve and reject functions of import() calls still loading, by token; released with the
    // context, so a completion that comes later finds nothing.
    std::map<int, std::pair<JSValue, JSValue>> pendingImports;
    int nextImportToken = 0;
    // The module files and import map of the page shown (see PageModules).
    std::shared_ptr<const PageModules> pageModules;
    // The engine context and its thread; the holders (ScriptVar) that keep a counted value of it, which
    // give their values back when the context is freed.
    JSContext* context = nullptr;
    tovri::ThreadData* thread = nullptr;
    ScriptVar* holders = nullptr;
    // Values of holders that ended on another thread, given back when the context is freed.
    std::vector<JSValue> orphans;
    // The objects bound to a wrapper of this context.
    BindingLink bound;
    // "__name" and the script names of wrapper classes as string values, made once for every wrapper.
    JSAtom nameAtom = JS_ATOM_NULL;
    struct TypeNameValue {
        const char* name;
        stringT text;
        JSValue value;
    };
    std::vector<TypeNameValue> typeNames;
};

// The calling thread's record (cached per thread) and the main-thread test on it.
tovri::ThreadData* threadData();
bool isMainThread();
// The assertion routine unless the calling thread is marked main.
void assertMainThread();

// Runtimes and contexts.
JSRuntime* newRuntime();
JSRuntime* getRuntime(JSContext* ctx);
void setMaxStack(JSRuntime* rt, size_t size);
void freeRuntime(JSRuntime* rt);
JSContext* newContext(JSRuntime* rt);
void freeContext(JSContext* ctx);
ScriptContextData* contextData(JSContext* ctx);
int getStateIndex(JSContext* ctx);
JSContext* getContextPtr(int id);
void* contextUserData(JSContext* ctx);
void setContextUserData(JSContext* ctx, void* data);
void newClassID(unsigned* id);

// The current context: the innermost context in which native code called from script runs.
void setCurrentContext(JSContext* ctx);
JSContext* getCurrentContext();

class ScopeContext {
public:
    explicit ScopeContext(JSContext* ctx);
    ~ScopeContext();
    ScopeContext(const ScopeContext&) = delete;
    ScopeContext& operator=(const ScopeContext&) = delete;

private:
    // The record of the thread that opened the scope (scopes nest on one thread).
    tovri::ThreadData* mData;
};

// Making values.
JSValue newObject(JSContext* ctx, unsigned classId);
JSValue newArray(JSContext* ctx);
JSValue newArrayBufferCopy(JSContext* ctx, const unsigned char* bytes, size_t length);
JSValue newFunction(JSContext* ctx, JSCFunctionMagic* fn, int magic);
JSValue newInt32(JSContext* ctx, int v);
JSValue newBool(JSContext* ctx, bool v);
JSValue newInt64(JSContext* ctx, long long v);
JSValue newFloat64(JSContext* ctx, double x);
JSValue newStringLen(JSContext* ctx, const char* text, size_t length);
JSValue newJSON(JSContext* ctx, const char* text, size_t length);

// Testing values.
bool isNull(JSValueConst v);
bool isUndefined(JSValueConst v);
bool isNoneOrNil(JSValueConst v);
bool isValid(JSValueConst v);
bool isObject(JSValueConst v);
bool isString(JSValueConst v);
bool isBool(JSValueConst v);
bool isException(JSValueConst v);
bool isNumber(JSValueConst v);
bool isInteger(JSValueConst v);
bool isError(JSContext* ctx, JSValueConst v);
bool isFunction(JSContext* ctx, JSValueConst v);
bool isArray(JSContext* ctx, JSValueConst v);
bool isArrayBuffer(JSContext* ctx, JSValueConst v);
bool isObjectTypeName(JSContext* ctx, JSValueConst v, const char* name);
bool isEqual(JSContext* ctx, JSValueConst a, JSValueConst b);

// Converting values.
stringT tostring(JSContext* ctx, JSValueConst v);
bool tobool(JSContext* ctx, JSValueConst v);
int toint32(JSContext* ctx, JSValueConst v);
unsigned touint32(JSContext* ctx, JSValueConst v);
long long toint64(JSContext* ctx, JSValueConst v);
double tofloat64(JSContext* ctx, JSValueConst v);

// A double narrowed to float; values beyond the float range become infinities.
inline float narrowFloat(double d) {
    if (std::isnan(d))
        return NAN;
    if (d > double(FLT_MAX))
        return INFINITY;
    if (d < -double(FLT_MAX))
        return -INFINITY;
    return float(d);
}

// Properties, globals, arrays and iteration.
JSValue getProperty(JSContext* ctx, JSValueConst obj, const char* name);
JSValue getProperty(JSContext* ctx, JSValueConst obj, int index);
bool setProperty(JSContext* ctx, JSValueConst obj, const char* name, const char* text);
bool setProperty(JSContext* ctx, JSValueConst obj, const char* name, JSValue value);
bool setProperty(JSContext* ctx, JSValueConst obj, int index, JSValue value);
bool defineProperty(JSContext* ctx, JSValueConst obj, const char* name, JSCFunctionMagic* getter,
                    JSCFunctionMagic* setter, int magic);
JSValue getGlobal(JSContext* ctx);
void setGlobal(JSContext* ctx, const char* name, JSValue value);
unsigned getArrayLength(JSContext* ctx, JSValueConst v);
unsigned char* getArrayBuffer(JSContext* ctx, size_t* size, JSValueConst v);

struct ObjectIterator;
ObjectIterator* iterObject(JSContext* ctx, JSValueConst obj);
bool iterNext(JSContext* ctx, ObjectIterator* it, JSValueConst obj, stringT& name, JSValue& value);
void iterClose(JSContext* ctx, ObjectIterator* it);

// Native data on objects and engine memory.
void* getUserData(JSContext* ctx, JSValueConst v, unsigned classId);
void setObjectUserData(JSContext* ctx, JSValueConst v, void* data);
void setObjectMeta(JSContext* ctx, JSValueConst v, unsigned classId);
void setObjectMeta(JSContext* ctx, JSValueConst v, JSValueConst proto);
void* memAlloc(JSContext* ctx, size_t size);
void memFree(JSContext* ctx, void* p);
JSValue dupval(JSContext* ctx, JSValueConst v);
void freeval(JSContext* ctx, JSValue v);
void freeval(JSRuntime* rt, JSValue v);

// Errors. The formatted texts have no length limit.
JSValue error(JSContext* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
JSValue throwException(JSContext* ctx, JSValue value);
JSValue throwException(JSContext* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
// In the current context: callers must run inside a ScopeContext.
JSValue throwException(const char* format, ...) __attribute__((format(printf, 1, 2)));
JSValue throwTypeError(JSContext* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The pending exception, taken out of the context; null when there is none.
JSValue getException(JSContext* ctx);
JSValue errorCheck(int results, CallStack& stack);
// Logs an uncaught Error, dispatches it to the window's "onerror" and, for bytecode errors, to the
// host. Takes over the value; values that are not Errors are dropped silently.
void reportError(JSContext* ctx, JSValue exception);

// Running script.
int call(JSValueConst fn, CallStack& stack);
JSValue eval(JSContext* ctx, JSValue fn);
void tick(JSRuntime* rt, float dt);
void setFunctionName(JSContext* ctx, JSValueConst fn, const char* name);

} // namespace script
