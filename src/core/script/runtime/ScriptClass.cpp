/*
 * Keeps the process-wide list of script class setups and builds the classes in a context.
 * Constructing a ScriptClass files a setup with its unsetup, and reg runs the setups for a
 * context, holding back those whose parent is not defined yet. ScriptRegsitryHelper supplies the
 * steps of a setup in order: begin checks the parent, method and accessor collect entries, and
 * endDefClass creates the prototype and records it in the context's classProtos, where
 * isClassReged looks for it.
 */
#include "core/script/runtime/ScriptClass.h"

#include "core/script/runtime/ScriptClassSetup.h"

#include "bx/debug.h"

#include <cstring>
#include <deque>

namespace script {

// A local static is made on first use, so a ScriptClass constructed during static initialisation
// finds the mutex ready, whatever the order of the source files. The list below relies on the
// same.
bx::Mutex& ScriptClass::lock() {
    static bx::Mutex mutex;
    return mutex;
}

std::vector<regdata>& scriptclasss_() {
    static std::vector<regdata> records;
    return records;
}

ScriptClass::ScriptClass(const stringT&, ScriptSetupFunc setup, ScriptSetupFunc unsetup) {
    bx::MutexScope scope(lock());
    auto& records = scriptclasss_();
    for (const regdata& r : records) {
        // The setup function is a record's identity: filing it twice would define the class twice
        // and upset the count in unloadRegInDLL.
        if (r.setup == setup) {
            bx::debugBreak();
            return;
        }
    }
    records.push_back({setup, unsetup});
}

void ScriptClass::reg(JSContext* ctx) {
    registerScriptClassList();
    bx::MutexScope scope(lock());
    std::map<stringT, std::vector<regdata>> pending;
    // Copy: a setup may not register classes, but keep the walk independent of the vector anyway.
    const std::vector<regdata> records = scriptclasss_();
    for (const regdata& r : records) {
        stringT name;
        // A refused setup has put the missing parent's name into name, so it waits under that
        // name; after success name is the class just defined.
        if (!r.setup(ctx, name)) {
            pending[name].push_back(r);
            continue;
        }
        auto first = pending.find(name);
        if (first == pending.end())
            continue;
        // Runs the setups that waited for this class, then those that waited for them. If B waits
        // for A and C for B, defining A runs B, which queues its own name, and the next round runs
        // C.
        std::vector<regdata> batch = first->second;
        std::deque<stringT> queue;
        for (;;) {
            for (const regdata& waiting : batch) {
                stringT defined;
                // The parent has just been defined, so a second refusal is unexpected and the
                // class is left out.
                if (!waiting.setup(ctx, defined)) {
                    bx::debugBreak();
                    continue;
                }
                if (pending.count(defined))
                    queue.push_back(defined);
            }
            if (queue.empty())
                break;
            auto next = pending.find(queue.front());
            batch = next->second;
            queue.pop_front();
        }
    }
}

void ScriptClass::unreg(JSContext* ctx) {
    bx::MutexScope scope(lock());
    for (const regdata& r : scriptclasss_()) {
        if (r.unsetup) {
            stringT name;
            r.unsetup(ctx, name);
        }
    }
}

// Removes the class from ctx and its setup from the list, so that a later reg no longer calls it.
// Exactly one record is expected to match.
void ScriptClass::unloadRegInDLL(JSContext* ctx, ScriptSetupFunc setup, const stringT& name, unsigned classId) {
    bx::MutexScope scope(lock());
    ScriptRegsitryHelper::unRegClass(ctx, name, classId);
    auto& records = scriptclasss_();
    size_t found = 0;
    for (auto it = records.begin(); it != records.end();) {
        if (it->setup == setup) {
            ++found;
            it = records.erase(it);
        } else {
            ++it;
        }
    }
    if (found != 1)
        bx::debugBreak();
}

bool isClassReged(JSContext* ctx, const stringT& name) {
    // An empty name stands for having no parent and counts as registered.
    if (name.empty())
        return true;
    ScriptContextData* data = contextData(ctx);
    return data && data->classProtos.count(name) > 0;
}

JSValue jsDisableConstructor(JSContext* ctx, JSValueConst, int, JSValueConst*, int) {
    return JS_ThrowTypeError(ctx, "Illegal constructor");
}

int stubNotImplemented(CallStack& stack) {
    throwException(stack.ctx, "method not implemented");
    return 0;
}

ScriptRegsitryHelper::ScriptRegsitryHelper() : mEntryCounter(0) {
    std::memset(&mClassDef, 0, sizeof(mClassDef));
}

// On false, name holds the missing parent, which reg uses as its waiting key. Once mFilled is set,
// the collected entries stay as they are and newEntry ignores further ones, so another context can
// reuse them.
bool ScriptRegsitryHelper::begin(JSContext* ctx, stringT& name, const char* parentName) {
    const stringT parent(parentName ? parentName : "");
    if (!parent.empty() && !isClassReged(ctx, parent)) {
        name = parent;
        return false;
    }
    if (mFilled)
        return true;
    std::memset(&mClassDef, 0, sizeof(mClassDef));
    mProtoEntries.clear();
    mStaticEntries.clear();
    mEntryCounter = 0;
    return true;
}

void ScriptRegsitryHelper::newEntry(const char*, const ScriptEntry& entry, bool onPrototype) {
    if (mFilled)
        return;
    ScriptEntry copy = entry;
    // The magic is a running number over prototype and static entries together: a prototype
    // method, a static method and a prototype accessor filed in that order get 0, 1 and 2. An
    // accessor's getter and setter share one number.
    copy.magic = int16_t(mEntryCounter++);
    (onPrototype ? mProtoEntries : mStaticEntries).push_back(copy);
}

void ScriptRegsitryHelper::method(const char* name, int length, JSCFunctionMagic* fn, bool onPrototype) {
    ScriptEntry e;
    std::memset(&e, 0, sizeof(e));
    // Only the pointer is stored, so the name must outlive the entry lists.
    e.name = name;
    e.prop_flags = JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE;
    e.def_type = JS_DEF_CFUNC;
    e.u.func.length = uint8_t(length);
    e.u.func.cproto = JS_CFUNC_generic_magic;
    e.u.func.cfunc.generic_magic = fn;
    newEntry(name, e, onPrototype);
}

void ScriptRegsitryHelper::accessor(const char* name, JSValue (*getter)(JSContext*, JSValueConst, int),
                                    JSValue (*setter)(JSContext*, JSValueConst, JSValueConst, int), bool onPrototype) {
    ScriptEntry e;
    std::memset(&e, 0, sizeof(e));
    e.name = name;
    e.prop_flags = JS_PROP_CONFIGURABLE;
    e.def_type = JS_DEF_CGETSET_MAGIC;
    e.u.getset.get.getter_magic = getter;
    e.u.getset.set.setter_magic = setter;
    newEntry(name, e, onPrototype);
}

JSValue ScriptRegsitryHelper::toStringObject(JSContext* ctx, JSValueConst self, int, JSValueConst*, int) {
    // The lookup follows the prototype chain to the __name that endDefClass defines, so an object
    // of a class X gives "[X proto object]". Text beyond the buffer is cut off.
    JSValue n = JS_GetPropertyStr(ctx, self, "__name");
    if (JS_IsException(n))
        return n;
    size_t len = 0;
    const char* text = JS_ToCStringLen(ctx, &len, n);
    JS_FreeValue(ctx, n);
    if (!text)
        return JS_EXCEPTION;
    const stringT name(text, unsigned(len));
    JS_FreeCString(ctx, text);
    char buf[128];
    snprintf(buf, sizeof(buf), "[%s object]", name.c_str());
    return JS_NewString(ctx, buf);
}

void ScriptRegsitryHelper::endDefClass(JSContext* ctx, unsigned classId, const char* name, const char* parentName,
                                       JSCFunctionMagic* create) {
    JSRuntime* rt = JS_GetRuntime(ctx);
    // A second context of the same runtime finds the class defined already.
    if (!JS_IsRegisteredClass(rt, classId))
        JS_NewClass(rt, classId, &mClassDef);
    JSValue proto = JS_NewObject(ctx);
    // The class table takes over the reference it is given; the duplicate keeps proto usable
    // below.
    JS_SetClassProto(ctx, classId, JS_DupValue(ctx, proto));
    char protoName[128];
    snprintf(protoName, sizeof(protoName), "%s proto", name);
    // H5Window gets no constructor: its prototype is put directly behind the global object, which
    // makes its members reachable as globals. Its static entries and create function are not used.
    if (std::strcmp(name, "H5Window") != 0) {
        // JS_NewCFunction2 takes one pointer type for every calling convention, hence the casts;
        // JS_CFUNC_constructor_magic tells the engine the real signature. Without a create
        // function, the constructor throws a TypeError.
        JSValue ctor = JS_NewCFunction2(
            ctx, reinterpret_cast<JSCFunction*>(reinterpret_cast<void (*)()>(create ? create : &jsDisableConstructor)),
            name, 2, JS_CFUNC_constructor_magic, 0);
        if (!mStaticEntries.empty())
            JS_SetPropertyFunctionList(ctx, ctor, mStaticEntries.data(), int(mStaticEntries.size()));
        if (!mProtoEntries.empty())
            JS_SetPropertyFunctionList(ctx, proto, mProtoEntries.data(), int(mProtoEntries.size()));
        JS_SetConstructor(ctx, ctor, proto);
        JS_DefinePropertyValueStr(ctx, proto, "__name", JS_NewString(ctx, protoName), 0);
        setGlobal(ctx, name, ctor);
    } else {
        if (!mProtoEntries.empty())
            JS_SetPropertyFunctionList(ctx, proto, mProtoEntries.data(), int(mProtoEntries.size()));
        JSValue global = JS_GetGlobalObject(ctx);
        JS_SetPrototype(ctx, global, proto);
        JS_FreeValue(ctx, global);
        JS_DefinePropertyValueStr(ctx, proto, "__name", JS_NewString(ctx, protoName), 0);
    }
    const stringT parent(parentName ? parentName : "");
    ScriptContextData* data = contextData(ctx);
    if (!parent.empty()) {
        auto it = data ? data->classProtos.find(parent) : decltype(data->classProtos)::iterator();
        // begin has already checked the parent, so failing to find or link it here hits a debug
        // break.
        if (!data || it == data->classProtos.end() || !JS_IsObject(it->second))
            bx::debugBreak();
        else if (JS_SetPrototype(ctx, proto, it->second) < 0)
            bx::debugBreak();
    }
    baseMap()[stringT(name)] = parent;
    setClassParent(classId, classIdOf(parent.c_str()));
    if (data)
        data->classProtos[stringT(name)] = proto;
    // The class table holds the prototype; the record's entry is borrowed.
    JS_FreeValue(ctx, proto);
}

void ScriptRegsitryHelper::unRegClass(JSContext* ctx, const stringT& name, unsigned classId) {
    // classProtos keeps its entry: keep the prototype alive behind it until the context goes.
    ScriptContextData* data = contextData(ctx);
    auto it = data ? data->classProtos.find(name) : decltype(data->classProtos)::iterator();
    if (data && it != data->classProtos.end())
        data->retiredProtos.push_back(JS_DupValue(ctx, it->second));
    // This gives up the class table's reference, so the duplicate above has to be taken first.
    JS_SetClassProto(ctx, classId, JS_UNDEFINED);
    setGlobal(ctx, name.c_str(), JS_UNDEFINED);
}

// Answers whether base is name itself or one of its ancestors. With C derived from B and B from A,
// isSuperOf(C, A) walks C, B, A and answers true, while isSuperOf(A, C) stops at A's empty parent.
bool ScriptRegsitryHelper::isSuperOf(const stringT& name, const stringT& base) {
    if (name == base)
        return true;
    auto& map = baseMap();
    stringT current = name;
    // The chain is finite unless a map entry loops; bound the walk by the map's size.
    for (size_t steps = 0; steps <= map.size(); ++steps) {
        auto it = map.find(current);
        if (it == map.end() || it->second.empty())
            return false;
        current = it->second;
        if (current == base)
            return true;
    }
    return false;
}

tovri::TwHashMap<stringT, stringT>& ScriptRegsitryHelper::baseMap() {
    // The map belongs to the thread, so ancestry is known only where endDefClass has run for the
    // classes.
    return threadData()->mBaseMap;
}

} // namespace script
