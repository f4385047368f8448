#pragma once
// The process-wide registry of script classes and the builder of one class in a context.

#include "bx/mutex.h"
#include "core/helper/ThreadData.h"
#include "core/script/runtime/ScriptThunk.h"

#include <vector>

namespace script {

typedef bool (*ScriptSetupFunc)(JSContext* ctx, stringT& name);

struct regdata {
    ScriptSetupFunc setup;
    ScriptSetupFunc unsetup;
};

// One member entry: exactly the engine's function-list entry.
using ScriptEntry = JSCFunctionListEntry;

// The registry records, in registration order (created on first use).
std::vector<regdata>& scriptclasss_();

// A registration: one static instance per script class.
class ScriptClass {
public:
    ScriptClass(const stringT& name, ScriptSetupFunc setup, ScriptSetupFunc unsetup);

    // Defines every registered class in ctx, parents before children; a class whose parent never
    // registers stays undefined.
    static void reg(JSContext* ctx);
    static void unreg(JSContext* ctx);
    static void unloadRegInDLL(JSContext* ctx, ScriptSetupFunc setup, const stringT& name, unsigned classId);

    // Made on first use: registrations run from static constructors of other files.
    static bx::Mutex& lock();
};

bool isClassReged(JSContext* ctx, const stringT& name);
JSValue jsDisableConstructor(JSContext* ctx, JSValueConst newTarget, int argc, JSValueConst* argv, int magic);
int stubNotImplemented(CallStack& stack);

// The builder of one class; one per class, a function-static of its setup.
class ScriptRegsitryHelper {
public:
    ScriptRegsitryHelper();

    // Steps 1 and 2 of a setup: false (name = the parent) when the parent is not defined yet; else
    // resets the entry lists unless they are filled already (later entries are then ignored).
    bool begin(JSContext* ctx, stringT& name, const char* parentName);

    void newEntry(const char* name, const ScriptEntry& entry, bool onPrototype);
    // Shorthands for the two generated shapes.
    void method(const char* name, int length, JSCFunctionMagic* fn, bool onPrototype = true);
    void accessor(const char* name, JSValue (*getter)(JSContext*, JSValueConst, int),
                  JSValue (*setter)(JSContext*, JSValueConst, JSValueConst, int), bool onPrototype = true);

    // Adds the two "toString" entries, defines the class and sets name to the type name; true.
    template <class T>
    bool end(JSContext* ctx, stringT& name, const char* className, const char* parentName,
             JSCFunctionMagic* create) {
        addToString<T>();
        newClass<T>(ctx, className, parentName, create);
        mFilled = true;
        name = TypeName<T>::value();
        return true;
    }
    // Whether the entry lists are complete: they are filled by the first setup and then kept, at one
    // address and unchanged, for the process (the engine makes methods from them lazily, on any thread).
    bool filled() const { return mFilled; }

    template <class T> void newClass(JSContext* ctx, const char* name, const char* parentName, JSCFunctionMagic* create) {
        mClassDef.class_name = name;
        mClassDef.finalizer = &object_gc<T>;
        mClassDef.gc_mark = &object_gc_mark<T>;
        ScriptObject::registerWrapperClass(TypeName<T>::id(), TypeName<T>::value());
        endDefClass(ctx, TypeName<T>::id(), name, parentName, create);
    }

    void endDefClass(JSContext* ctx, unsigned classId, const char* name, const char* parentName,
                     JSCFunctionMagic* create);

    const std::vector<ScriptEntry>& prototypeEntries() const { return mProtoEntries; }
    const std::vector<ScriptEntry>& staticEntries() const { return mStaticEntries; }

    static void unRegClass(JSContext* ctx, const stringT& name, unsigned classId);
    static bool isSuperOf(const stringT& name, const stringT& base);
    // Class name to parent name, per thread.
    static tovri::TwHashMap<stringT, stringT>& baseMap();

private:
    template <class T> void addToString() {
        method("toString", 0, &toStringObject, true);
        method("toString", 0, &toStringClass<T>, false);
    }
    static JSValue toStringObject(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int magic);
    template <class T>
    static JSValue toStringClass(JSContext* ctx, JSValueConst, int, JSValueConst*, int) {
        char buf[128];
        snprintf(buf, sizeof(buf), "[%s class]", TypeName<T>::value());
        return JS_NewString(ctx, buf);
    }

    JSClassDef mClassDef;
    std::vector<ScriptEntry> mProtoEntries;
    std::vector<ScriptEntry> mStaticEntries;
    int mEntryCounter;
    bool mFilled = false;
};

} // namespace script
