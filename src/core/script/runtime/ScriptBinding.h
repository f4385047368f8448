#pragma once
// Native objects that scripts see: the binding of an object to its wrapper, the wrapper's record and
// the per-class script name and class id.

#include "core/helper/ReferrenceObject.h"
#include "core/script/runtime/ScriptClassTable.h"
#include "core/script/runtime/ScriptContext.h"

namespace script {

// The opaque record of a wrapper, allocated with memAlloc and freed with the wrapper.
// kInline: the strong holder is inside the record (a StrongRecord), destroyed with it rather than deleted.
struct UserData {
    enum : int { kOwned = 1, kStrong = 2, kWeak = 4, kInline = 8 };
    int flags;
    void* ptr;
};

class ScriptBinding;

// What a strong or weak holder answers whatever its class: the bound object, or null.
struct UDHolder : public tovri::ObjectBase {
    virtual ~UDHolder() = default;
    virtual ScriptBinding* binding() const = 0;
};

// Per native class: its script name (T::kScriptTypeName) and its process-wide class id, which is the
// id of that name (every native class declaring one name shares the script class).
template <class T> struct TypeName {
    static const char* value() { return T::kScriptTypeName; }
    static unsigned id() {
        static const unsigned sId = classIdOf(T::kScriptTypeName);
        return sId;
    }
};

// Base of every native object shown to scripts. Owned by the thread of its context. A bound object is linked into
// its context's ring (an object filed under a context without a wrapper, or bound in a context without a record, is
// in the thread's set of that context instead), so that the context's end unbinds it.
class ScriptBinding : public tovri::ReferrenceObject, private BindingLink {
public:
    ScriptBinding();
    ~ScriptBinding() override;

    // Marks the script values the object holds (default: none).
    virtual void gcMark(JSRuntime* rt, JS_MarkFunc* mark);
    // Whether the object is in use without its wrapper (default: true).
    virtual bool reachable();
    // Unbinds: drops the reference to the wrapper.
    virtual void freeScriptValue();
    virtual const char* SCRIPT_typename() const = 0;
    virtual unsigned SCRIPT_classid() const = 0;

    void bindScriptValue(JSContext* ctx, const JSValue& wrapper);
    // A new reference to the bound wrapper, or undefined.
    JSValue getThisPtr(JSContext* ctx) const;
    bool isBound() const { return mScriptContext != nullptr; }
    JSContext* getScriptContext() const { return mScriptContext; }
    const JSValue& scriptValue() const { return mScriptValue; }

    // Unbinds every object bound in ctx (a context that closes).
    static void detachBindingFromContext(JSContext* ctx);
    // Files b under ctx (a live context of this thread), so that the context's end unbinds it.
    static void insertBindingToContext(JSContext* ctx, ScriptBinding* b);

protected:
    JSValue mScriptValue;
    JSContext* mScriptContext;

private:
    static ScriptBinding* fromLink(BindingLink* link) { return static_cast<ScriptBinding*>(link); }
    // Out of the context's ring or set, whichever holds it.
    void unfile(JSContext* ctx);
};

// A strong holder: one counted reference of the object.
template <class T> struct UDObjectPtr : public UDHolder {
    explicit UDObjectPtr(T* object) : ptr(object) {}
    tovri::ObjectPtr<T> ptr;
    T* get() const { return ptr.get(); }
    ScriptBinding* binding() const override { return ptr.get(); }
};

// A record with its strong holder in one allocation: what most wrappers carry.
struct StrongRecord : UserData {
    alignas(UDObjectPtr<ScriptBinding>) unsigned char holder[sizeof(UDObjectPtr<ScriptBinding>)];
};

// A weak holder: the object's weak id.
template <class T> struct UDWeakPtr : public UDHolder {
    explicit UDWeakPtr(tovri::ObjectID object) : id(object) {}
    tovri::ObjectID id;
    T* get() const { return static_cast<T*>(static_cast<ScriptBinding*>(tovri::ThreadSafeObjectLifeSet::get(id))); }
    ScriptBinding* binding() const override { return get(); }
};

} // namespace script

// Declares a script class's name and the two per-class virtuals; T's script name is the literal.
#define TW_SCRIPT_CLASS(T, NAME)                                                                                       \
public:                                                                                                                \
    static constexpr const char* kScriptTypeName = NAME;                                                               \
    const char* SCRIPT_typename() const override { return ::script::TypeName<T>::value(); }                            \
    unsigned SCRIPT_classid() const override { return ::script::TypeName<T>::id(); }
