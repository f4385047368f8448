#pragma once
// Native values to script values and back: plain values, wrappers of native objects (strong, weak,
// raw), receiver and argument checks, and the collector hooks of wrappers.

#include "bx/debug.h"
#include "core/script/runtime/ScriptBinding.h"
#include "core/script/runtime/WrapperProtos.h"

#include <string>
#include <type_traits>
#include <vector>

namespace script {

class ScriptVar;

// A heap copy of text kept by the context's script state until the end of its next tick.
const char* keepTempString(JSContext* ctx, const stringT& text);

class ScriptObject {
public:
    // Plain values.
    static JSValue push(JSContext* ctx, double v) { return newFloat64(ctx, v); }
    static JSValue push(JSContext* ctx, float v) { return newFloat64(ctx, double(v)); }
    static JSValue push(JSContext* ctx, long long v) { return newInt64(ctx, v); }
    static JSValue push(JSContext* ctx, long v) { return newInt64(ctx, v); }
    static JSValue push(JSContext* ctx, unsigned long long v) { return newInt64(ctx, (long long)v); }
    static JSValue push(JSContext* ctx, unsigned long v) { return newInt64(ctx, (long long)v); }
    static JSValue push(JSContext* ctx, unsigned int v) { return newInt64(ctx, (long long)v); }
    static JSValue push(JSContext* ctx, int v) { return newInt32(ctx, v); }
    static JSValue push(JSContext* ctx, short v) { return newInt32(ctx, v); }
    static JSValue push(JSContext* ctx, unsigned short v) { return newInt32(ctx, v); }
    static JSValue push(JSContext* ctx, char v) { return newInt32(ctx, v); }
    static JSValue push(JSContext* ctx, unsigned char v) { return newInt32(ctx, v); }
    static JSValue push(JSContext* ctx, bool v) { return newBool(ctx, v); }
    static JSValue push(JSContext* ctx, const ScriptVar& v);
    static JSValue push(JSContext* ctx, JSValue v) { return v; }
    static JSValue push(JSContext* ctx, const char* text) {
        return text ? JS_NewStringLen(ctx, text, strlen(text)) : JS_UNDEFINED;
    }
    static JSValue push(JSContext* ctx, const stringT& text) { return JS_NewStringLen(ctx, text.c_str(), text.size()); }
    static JSValue push(JSContext* ctx, const std::string& text) {
        return JS_NewStringLen(ctx, text.data(), text.size());
    }

    // A strong reference: the object's wrapper, bound; null for a null pointer.
    template <class T> static JSValue push(JSContext* ctx, const tovri::ObjectPtr<T>& object) {
        T* p = object.get();
        if (!p)
            return JS_NULL;
        if (p->isBound())
            return p->getThisPtr(ctx);
        JSValue wrapper = pushUD<T>(ctx, p->SCRIPT_classid(), p);
        if (JS_IsException(wrapper))
            return wrapper;
        p->bindScriptValue(ctx, wrapper);
        return wrapper;
    }

    // A weak reference: the wrapper, bound; null when the id no longer resolves.
    template <class T> static JSValue push(JSContext* ctx, const tovri::WeakPtr<T>& weak) {
        T* p = weak.get();
        if (!p)
            return JS_NULL;
        if (p->isBound())
            return p->getThisPtr(ctx);
        auto* holder = new UDWeakPtr<T>(p->getObjectID());
        JSValue wrapper = newWrapperObject(ctx, p->SCRIPT_classid(), p);
        if (JS_IsException(wrapper)) {
            delete holder;
            return wrapper;
        }
        bindUserData(ctx, wrapper, holder, UserData::kOwned | UserData::kWeak);
        p->bindScriptValue(ctx, wrapper);
        return wrapper;
    }

    // A new array of the objects' wrappers, in order (each as a strong reference).
    template <class T, class A> static JSValue push(JSContext* ctx, const std::vector<tovri::ObjectPtr<T>, A>& list) {
        JSValue array = newArray(ctx);
        if (JS_IsException(array))
            return array;
        for (size_t i = 0; i < list.size(); ++i) {
            JSValue v = push(ctx, list[i]);
            if (JS_IsException(v)) {
                JS_FreeValue(ctx, array);
                return v;
            }
            setProperty(ctx, array, int(i), v);
        }
        return array;
    }

    // A wrapper with a plain pointer, not bound (a bound object gives its wrapper).
    template <class T> static JSValue pushRaw(JSContext* ctx, unsigned classId, T* object, bool owned) {
        if (!object)
            return JS_NULL;
        if (object->isBound())
            return object->getThisPtr(ctx);
        JSValue wrapper = newObject(ctx, classId);
        if (JS_IsException(wrapper))
            return wrapper;
        auto* ud = static_cast<UserData*>(memAlloc(ctx, sizeof(UserData)));
        if (!ud) {
            JS_FreeValue(ctx, wrapper);
            return JS_EXCEPTION;
        }
        ud->flags = owned ? UserData::kOwned : 0;
        ud->ptr = static_cast<ScriptBinding*>(object);
        setName(ctx, wrapper, object->SCRIPT_typename());
        JS_SetOpaque(wrapper, ud);
        return wrapper;
    }

    // A new wrapper of classId holding object strongly (flags 3), the holder inside the wrapper's record.
    template <class T> static JSValue pushUD(JSContext* ctx, unsigned classId, T* object) {
        if (!object)
            return JS_NULL;
        assertMainThread();
        JSValue wrapper = newWrapperObject(ctx, classId, object);
        auto* ud = JS_IsException(wrapper) ? nullptr : static_cast<StrongRecord*>(memAlloc(ctx, sizeof(StrongRecord)));
        if (!ud) {
            JS_FreeValue(ctx, wrapper);
            return JS_EXCEPTION;
        }
        auto* holder = new (&ud->holder) UDObjectPtr<ScriptBinding>(object);
        ud->flags = UserData::kOwned | UserData::kStrong | UserData::kInline;
        ud->ptr = static_cast<UDHolder*>(holder);
        setName(ctx, wrapper, object->SCRIPT_typename());
        JS_SetOpaque(wrapper, static_cast<UserData*>(ud));
        return wrapper;
    }

    template <class H> static void bindUserData(JSContext* ctx, JSValueConst wrapper, H* holder, int flags) {
        auto* object = holder->get();
        if (!object) {
            bx::debugBreak();
            delete holder;
            return;
        }
        auto* ud = static_cast<UserData*>(memAlloc(ctx, sizeof(UserData)));
        if (!ud) {
            delete holder;
            return;
        }
        ud->flags = flags;
        ud->ptr = static_cast<UDHolder*>(holder);
        setName(ctx, wrapper, object->SCRIPT_typename());
        JS_SetOpaque(wrapper, ud);
    }

    // The native object a record points at (null once a weak holder's object has died).
    static ScriptBinding* nativeOf(const UserData* ud) {
        if (!ud)
            return nullptr;
        if (ud->flags & (UserData::kStrong | UserData::kWeak))
            return static_cast<UDHolder*>(ud->ptr)->binding();
        return static_cast<ScriptBinding*>(ud->ptr);
    }

    // The receiver of a method of T, or null with an Error pending.
    template <class T> static T* checkThisPtr(JSContext* ctx, JSValueConst self) {
        const char* name = TypeName<T>::value();
        if (JS_IsNull(self)) {
            throwException(ctx, "expect type %s", name);
            return nullptr;
        }
        JSValue global = JS_UNDEFINED;
        if (JS_IsUndefined(self)) {
            global = JS_GetGlobalObject(ctx);
            self = global;
        }
        T* found = nullptr;
        stringT typeName;
        bool hasName = false;
        if (!findNative<T>(ctx, self, found, typeName, hasName)) {
            if (hasName)
                throwException(ctx, "expect type %s, but got %s or null", name, typeName.c_str());
            else
                throwException(ctx, "expect type %s", name);
        }
        JS_FreeValue(ctx, global);
        return found;
    }

    // An argument that should be a T: null for null, undefined and other objects; "expect object" for a
    // value that is not an object.
    template <class T> static T* checkValue(JSContext* ctx, JSValueConst v) {
        if (JS_IsNull(v) || JS_IsUndefined(v))
            return nullptr;
        if (!JS_IsObject(v)) {
            throwException(ctx, "expect object");
            return nullptr;
        }
        T* found = nullptr;
        stringT typeName;
        bool hasName = false;
        findNative<T>(ctx, v, found, typeName, hasName);
        return found;
    }

    // Attaches a plain-pointer record (flags 0, not owned) to an existing object of object's class, such
    // as the window's global object once it carries the window's class.
    static void bindRawUserData(JSContext* ctx, JSValueConst wrapper, ScriptBinding* object);

    // A bound wrapper that holds its object by weak id holds it by reference from now on (a no-op for any other
    // wrapper): an element a script takes out of the tree stays usable while a script object refers to it.
    static void holdStrongly(ScriptBinding* object);

    static bool isBaseTypeOf(JSContext* ctx, const char* name, const char* base);
    static ScriptVar error(JSContext* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Releases what a record owns and frees the record.
    template <class T> static void gcUserdata(JSRuntime* rt, UserData* ud) {
        if (ud->flags & UserData::kOwned) {
            if (ud->flags & UserData::kStrong) {
                auto* holder = static_cast<UDHolder*>(ud->ptr);
                if (ScriptBinding* object = holder->binding())
                    object->freeScriptValue();
                if (ud->flags & UserData::kInline)
                    holder->~UDHolder();
                else
                    delete holder;
            } else if (ud->flags & UserData::kWeak) {
                delete static_cast<UDHolder*>(ud->ptr);
            } else {
                delete static_cast<ScriptBinding*>(ud->ptr);
            }
        }
        js_free_rt(rt, ud);
    }

private:
    static void setName(JSContext* ctx, JSValueConst wrapper, const char* typeName);
    // Reads "__name" of obj without leaving an exception behind.
    static bool readTypeName(JSContext* ctx, JSValueConst obj, stringT& out);

    template <class T>
    static bool findNative(JSContext* ctx, JSValueConst obj, T*& found, stringT& typeName, bool& hasName) {
        // A wrapper of T's own class.
        if (auto* ud = static_cast<UserData*>(JS_GetOpaque(obj, TypeName<T>::id()))) {
            if (ScriptBinding* p = nativeOf(ud)) {
                found = static_cast<T*>(p);
                return true;
            }
        }
        // A wrapper of a class derived from T, told by the ancestry of its class id; "__name" only words
        // the error.
        if (classDerivesFrom(JS_GetClassID(obj), TypeName<T>::id())) {
            if (ScriptBinding* p = nativeOf(static_cast<UserData*>(JS_GetOpaqueRaw(obj)))) {
                found = static_cast<T*>(p);
                return true;
            }
        }
        hasName = readTypeName(ctx, obj, typeName);
        return false;
    }

public:
    // Records the script class of an engine class id (wrappers of that class carry UserData records).
    static void registerWrapperClass(unsigned classId, const char* name);
    // The script class name of obj's engine class, or null when it is not a wrapper class.
    static const char* wrapperClassName(JSValueConst obj);
};

// The window class's receiver check: the window of the calling context, whatever the receiver; a null
// receiver, or a context without a window, throws.
template <> tovri::H5Window* ScriptObject::checkThisPtr<tovri::H5Window>(JSContext* ctx, JSValueConst self);

// The collector hooks every script class installs.
template <class T> void object_gc(JSRuntime* rt, JSValue wrapper) {
    auto* ud = static_cast<UserData*>(JS_GetOpaque(wrapper, TypeName<T>::id()));
    if (!ud) {
        // The window's global object carries the class after the fact and may have no record yet.
        return;
    }
    JS_SetOpaque(wrapper, nullptr);
    ScriptObject::gcUserdata<T>(rt, ud);
}

template <class T> void object_gc_mark(JSRuntime* rt, JSValueConst wrapper, JS_MarkFunc* mark) {
    auto* ud = static_cast<UserData*>(JS_GetOpaque(wrapper, TypeName<T>::id()));
    if (!ud)
        return;
    if ((ud->flags & UserData::kOwned) && (ud->flags & UserData::kStrong)) {
        if (ScriptBinding* object = static_cast<UDHolder*>(ud->ptr)->binding())
            object->gcMark(rt, mark);
    }
}

} // namespace script
